#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumaro {

// True when folder holds a render device (a file named renderD<N>): the machine has a GPU to draw with.
bool hasRenderDevice(const QString& folder = QStringLiteral("/dev/dri"));

struct EnvironmentSetting {
    QByteArray name;
    QByteArray value;
    bool operator==(const EnvironmentSetting&) const = default;
};

// What the program puts in its environment before Qt starts. Without a render device OpenGL would only be
// drawn in software by a library that costs memory and start time for nothing: Qt's windows then get no
// OpenGL integration (X11 and offscreen), the scene graph under the web views draws with its software
// renderer (required once X11 has no OpenGL) and the web engine composites without a GPU process doing
// OpenGL. With a render device nothing is set. A variable the user has set (current gives its value,
// nullopt when unset) is left alone; the web engine's flags are extended, not replaced.
std::vector<EnvironmentSetting>
graphicsEnvironment(bool renderDevice, const std::function<std::optional<QByteArray>(const char*)>& current);

// graphicsEnvironment for this machine and process, applied with qputenv.
void applyGraphicsEnvironment();

// The web engine's flags (QTWEBENGINE_CHROMIUM_FLAGS) with flag ("--name" or "--name=value") added, unless
// a flag of that name is there already.
QByteArray withChromiumFlag(const QByteArray& flags, const QByteArray& flag);

// The program's own pages (the idle, wait and closing pages of the four views) need no process each: the
// web engine is asked to run its pages in one renderer process, unless the user chose a limit.
void applyRendererLimit();

} // namespace lumaro
