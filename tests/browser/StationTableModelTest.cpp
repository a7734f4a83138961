// The station table model under Qt's model checker: rows set, replaced, starred and cleared.
#include "browser/ui/StationTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// Every record is in Klasse TV; Ident keeps the value emptyEntry gives it.
REntries entry(const QString& group, const QString& name, const QString& address, bool favourite) {
    REntries e = emptyEntry();
    setFieldText(e.Klasse, QStringLiteral("TV"));
    setFieldText(e.Kategorie, group);
    setFieldText(e.Sendername, name);
    setFieldText(e.Adress, address);
    e.Favorite = favourite ? 1 : 0;
    return e;
}

TEST(StationTableModel, PassesTheModelCheckerThroughItsChanges) {
    StationList list{entry("Deutschland", "Kanal Eins", "http://a.example/1", false),
                     entry("Deutschland", "Kanal Zwei", "http://a.example/2", true),
                     entry("Schweiz", "Alpen TV", "http://b.example/3", false)};
    // Puts every entry in TV and keeps the group texts as they are.
    const auto index = CatalogueIndex::build(
        list, [](const RecordFields&) { return categoryBit(Category::TV); },
        [](const QString& s) { return s; });
    const CountryTexts texts{QStringLiteral("Alle Sender"), QStringLiteral("Meine Favoriten")};

    StationTableModel model;
    // With Fatal reporting, any break of the model contract during the changes below stops the
    // test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.setRows(index, buildStationRows(*index, list, Category::TV, texts.all, QString(), texts));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), int(StationTableModel::ColumnCount));
    // Rows are sorted by name, so "Alpen TV" comes first and the favourite "Kanal Zwei" is row 2.
    EXPECT_EQ(model.name(0), QStringLiteral("Alpen TV"));
    EXPECT_TRUE(model.favorite(2));

    model.setFavorite(0, true, true);
    EXPECT_TRUE(model.favorite(0));

    model.setRows(index,
                  buildStationRows(*index, list, Category::TV, texts.all, QStringLiteral("alpen"), texts));
    EXPECT_EQ(model.rowCount(), 1);
    // The filter leaves a single row, so row 5 is out of range and ident gives -1 for it.
    EXPECT_EQ(model.ident(5), -1);

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // The two setRows calls and clear each reset the model; setFavorite adds no reset.
    EXPECT_EQ(resets.count(), 3);
}

} // namespace
} // namespace lumaro
