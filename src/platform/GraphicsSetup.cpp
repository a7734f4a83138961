/*
 * Decides which environment variables keep Qt and its web engine off OpenGL when no render device
 * exists, and applies them. graphicsEnvironment is pure over a lookup function, so
 * applyGraphicsEnvironment only supplies the real environment and writes the result with qputenv.
 * withChromiumFlag, shared with applyRendererLimit, appends a flag only when no flag of that name
 * is present.
 */
#include "platform/GraphicsSetup.h"

#include <QDir>

namespace lumaro {

bool hasRenderDevice(const QString& folder) {
    // QDir::System is required because device nodes are not regular files.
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
    const QByteArray withFlag = withChromiumFlag(flags, "--disable-gpu");
    if (withFlag != flags)
        out.push_back({"QTWEBENGINE_CHROMIUM_FLAGS", withFlag});
    return out;
}

QByteArray withChromiumFlag(const QByteArray& flags, const QByteArray& flag) {
    // Only the part before '=' is compared, so adding "--renderer-process-limit=1" to
    // "--renderer-process-limit=4" returns the flags unchanged.
    const QByteArray name = flag.split('=').first();
    for (const QByteArray& present : flags.split(' '))
        if (present.split('=').first() == name)
            return flags;
    return flags.trimmed().isEmpty() ? flag : flags + ' ' + flag;
}

void applyRendererLimit() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            withChromiumFlag(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--renderer-process-limit=1"));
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
