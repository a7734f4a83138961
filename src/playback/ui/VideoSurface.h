#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QWidget>

#include <atomic>

struct mpv_render_context;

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

class SoftwareVideoSurface : public QWidget, public VideoSurface {
    Q_OBJECT
public:
    SoftwareVideoSurface(StreamEngine* engine, QWidget* parent);
    ~SoftwareVideoSurface() override;

    QWidget* widget() override { return this; }
    quint64 framesRendered() const override { return m_frames; }
    QImage lastFrame() override { return m_frame; }
    bool usesOpenGl() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderFrame();

    StreamEngine* m_engine;
    mpv_render_context* m_context = nullptr;
    std::atomic<bool> m_pending{false};
    QImage m_frame;
    quint64 m_frames = 0;
};

class GlVideoSurface : public QOpenGLWidget, public VideoSurface {
    Q_OBJECT
public:
    GlVideoSurface(StreamEngine* engine, QWidget* parent);
    ~GlVideoSurface() override;

    QWidget* widget() override { return this; }
    quint64 framesRendered() const override { return m_frames; }
    QImage lastFrame() override { return grabFramebuffer(); }
    bool usesOpenGl() const override { return true; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void freeContext();
    void onUpdate();

    StreamEngine* m_engine;
    mpv_render_context* m_context = nullptr;
    bool m_frameWaiting = false;
    quint64 m_frames = 0;
};

} // namespace lumaro
