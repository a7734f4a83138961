#include "platform/GraphicsSetup.h"

#include <QDir>

namespace lumaro {

bool hasRenderDevice(const QString& folder) {
    return !QDir(folder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

std::vector<EnvironmentSetting>
graphicsEnvironment(bool renderDevice, const std::function<std::optional<QByteArray>(const char*)>& current) {
    std::vector<EnvironmentSetting> out;
    if (renderDevice)
        return out;
    const auto setUnlessSet = [&](const char* name, const char* value) {
        if (!current(name))
            out.push_back({name, value});
    };
    setUnlessSet("QT_XCB_GL_INTEGRATION", "none");
    setUnlessSet("QT_QUICK_BACKEND", "software");
    setUnlessSet("QT_QPA_OFFSCREEN_NO_GLX", "1");
    const QByteArray flags = current("QTWEBENGINE_CHROMIUM_FLAGS").value_or(QByteArray());
    if (!flags.split(' ').contains("--disable-gpu"))
        out.push_back({"QTWEBENGINE_CHROMIUM_FLAGS",
                       flags.isEmpty() ? QByteArray("--disable-gpu") : flags + " --disable-gpu"});
    return out;
}

void applyGraphicsEnvironment() {
    const auto current = [](const char* name) -> std::optional<QByteArray> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    };
    for (const EnvironmentSetting& s : graphicsEnvironment(hasRenderDevice(), current))
        qputenv(s.name.constData(), s.value);
}

} // namespace lumaro
