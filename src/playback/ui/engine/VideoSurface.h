#pragma once

#include <QImage>
#include <QWidget>

namespace lumaro {

class StreamEngine;

// Where the engine's pictures are drawn. OpenGL on a display that offers it, else the engine's software
// renderer into an image (offscreen, or a virtual display without OpenGL).
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    virtual QWidget* widget() = 0;
    // Frames drawn so far, and the last one as an image.
    virtual quint64 framesRendered() const = 0;
    virtual QImage lastFrame() = 0;
    virtual bool usesOpenGl() const = 0;
};

// Whether an OpenGL context can be had here (decided once). LUMARO_VIDEO_RENDERER=software forces the
// software renderer.
bool openGlAvailable();

VideoSurface* createVideoSurface(StreamEngine* engine, QWidget* parent);

} // namespace lumaro
