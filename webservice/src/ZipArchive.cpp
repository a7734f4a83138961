/*
 * Builds a zip archive entirely in memory with libzip. An empty growable buffer source becomes the
 * archive's target, and each entry is added as a buffer that points at the caller's data.
 * zip_close then writes the archive into the source, and the bytes are read back into a
 * QByteArray. Each failure path frees what has been made so far and reports the message through
 * fail.
 */
#include "ZipArchive.h"

#include <zip.h>

#include <cstdio>

namespace lumaro::webservice {

std::optional<QByteArray> buildZip(const std::vector<std::pair<QString, QByteArray>>& entries,
                                   QString* error) {
    auto fail = [&](const QString& message) -> std::optional<QByteArray> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    zip_error_t ze;
    zip_error_init(&ze);
    // This is an empty writable buffer; ZIP_TRUNCATE below starts a new archive in it rather than
    // reading an existing one.
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!src) {
        const QString m = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(m);
    }
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
    if (!za) {
        const QString m = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        // libzip takes ownership of the source only when zip_open_from_source succeeds, so it is
        // freed here.
        zip_source_free(src);
        return fail(m);
    }
    zip_error_fini(&ze);
    zip_source_keep(src); // keep the buffer after zip_close

    for (const auto& [name, data] : entries) {
        // libzip copies nothing here: the data must live until zip_close, which it does (entries is const&).
        zip_source_t* s = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        if (!s || zip_file_add(za, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) < 0) {
            // A buffer that has not yet been added to the archive still belongs to the caller and
            // must be freed here.
            if (s)
                zip_source_free(s);
            const QString m = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
            zip_source_free(src);
            return fail(m);
        }
    }
    if (zip_close(za) < 0) {
        const QString m = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        zip_source_free(src);
        return fail(m);
    }

    QByteArray out;
    if (zip_source_open(src) < 0) {
        zip_source_free(src);
        return fail(QStringLiteral("cannot read the archive back"));
    }
    // The archive's size is found by seeking to its end; a size of zero returns an empty array.
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    if (size > 0) {
        out.resize(qsizetype(size));
        if (zip_source_read(src, out.data(), zip_uint64_t(size)) != size) {
            zip_source_close(src);
            zip_source_free(src);
            return fail(QStringLiteral("cannot read the archive back"));
        }
    }
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

} // namespace lumaro::webservice
