/*
 * Draws the engine's video through the mpv render API, choosing once per process between an OpenGL
 * widget and a software widget that renders into a QImage. Both surfaces create an mpv render
 * context on the engine's handle and register an update callback that mpv may call from another
 * thread, so each callback only queues a call onto the widget's thread. The software surface
 * renders the frame there and repaints from the stored image. The OpenGL surface marks a frame as
 * waiting and renders it inside paintGL. After a new frame both count it and report it to the
 * engine through framePresented.
 */
#include "playback/ui/engine/VideoSurface.h"

#include "playback/ui/engine/StreamEngine.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>

namespace lumaro {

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
    // Set by the update callback and cleared by renderFrame, so a burst of updates queues at most
    // one renderFrame call.
    std::atomic<bool> m_pending{false};
    // The last rendered picture; null until the first successful render, and until then paintEvent
    // draws only black.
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
    // Set when mpv reports a new frame, so paintGL counts and reports only paints that carry one,
    // not repaints caused by resizing or exposure.
    bool m_frameWaiting = false;
    quint64 m_frames = 0;
};

// The static lambda runs once and its answer is kept for the process; the test creates a context,
// makes it current on an offscreen surface and releases it again on success.
bool openGlAvailable() {
    static const bool available = [] {
        // The environment override is checked before any platform test.
        if (qgetenv("LUMARO_VIDEO_RENDERER") == "software")
            return false;
        const QString platform = QGuiApplication::platformName();
        // These Qt platforms have no real display, so OpenGL is not tried.
        if (platform == u"offscreen" || platform == u"minimal")
            return false;
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        const bool ok = surface.isValid() && context.makeCurrent(&surface);
        if (ok)
            context.doneCurrent();
        return ok;
    }();
    return available;
}

VideoSurface* createVideoSurface(StreamEngine* engine, QWidget* parent) {
    if (openGlAvailable())
        return new GlVideoSurface(engine, parent);
    return new SoftwareVideoSurface(engine, parent);
}

// ---- Software ----

SoftwareVideoSurface::SoftwareVideoSurface(StreamEngine* engine, QWidget* parent)
    : QWidget(parent), m_engine(engine) {
    // paintEvent fills every pixel (black, then the frame), so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without a valid engine no render context is made; m_context stays null, renderFrame returns
    // early and the widget stays black.
    if (!engine->isValid())
        return;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // On failure the pointer is reset so the destructor and renderFrame see no context.
    if (mpv_render_context_create(&m_context, engine->handle(), params) < 0) {
        m_context = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        m_context,
        [](void* data) {
            auto* self = static_cast<SoftwareVideoSurface*>(data);
            // exchange returns the old value, so only the first update since the last renderFrame
            // queues a call; later ones find true and do nothing.
            if (!self->m_pending.exchange(true))
                QMetaObject::invokeMethod(self, &SoftwareVideoSurface::renderFrame, Qt::QueuedConnection);
        },
        this);
}

SoftwareVideoSurface::~SoftwareVideoSurface() {
    if (m_context) {
        // The callback is removed before freeing so mpv cannot call into a widget that is being
        // destroyed.
        mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
        mpv_render_context_free(m_context);
    }
}

void SoftwareVideoSurface::renderFrame() {
    // Cleared first, so an update arriving during this render queues another pass.
    m_pending = false;
    if (!m_context)
        return;
    // Updates that bring no new frame are ignored.
    if (!(mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME))
        return;
    const qreal ratio = devicePixelRatioF();
    // Device-pixel width, at least 16 and rounded down to a multiple of 16: a 301-pixel widget at
    // ratio 1.5 gives 451, then 448. The height only gets the same minimum.
    const int w = qMax(16, int(width() * ratio)) & ~15;
    const int h = qMax(16, int(height() * ratio));
    // Four bytes per pixel with the fourth unused, matching the rgb0 format handed to mpv.
    QImage image(w, h, QImage::Format_RGBX8888);
    int size[2] = {w, h};
    // mpv writes each row at the image's own stride, which may be wider than the visible pixels.
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // A failed render keeps the previous frame and neither counts nor reports one.
    if (mpv_render_context_render(m_context, params) < 0)
        return;
    image.setDevicePixelRatio(ratio);
    m_frame = image;
    ++m_frames;
    update();
    m_engine->framePresented();
}

void SoftwareVideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_frame.isNull())
        p.drawImage(rect(), m_frame);
}

// ---- OpenGL ----

GlVideoSurface::GlVideoSurface(StreamEngine* engine, QWidget* parent)
    : QOpenGLWidget(parent), m_engine(engine) {}

GlVideoSurface::~GlVideoSurface() {
    // The mpv context is freed with this widget's GL context current.
    makeCurrent();
    freeContext();
    doneCurrent();
}

void GlVideoSurface::freeContext() {
    if (!m_context)
        return;
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    mpv_render_context_free(m_context);
    // Reset so initializeGL can create a new mpv context later.
    m_context = nullptr;
}

void GlVideoSurface::initializeGL() {
    // Also runs again when the widget gets a new GL context; because aboutToBeDestroyed freed the
    // old mpv context, m_context is null then and a new one is created.
    if (!m_engine->isValid() || m_context)
        return;
    // A new top-level window (full screen) brings a new context: the engine's goes with the old one.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this,
        [this] {
            // Runs synchronously while the old GL context still exists, so mpv can release its GL
            // objects on it.
            makeCurrent();
            freeContext();
            doneCurrent();
        },
        Qt::DirectConnection);
    mpv_opengl_init_params gl{};
    // mpv looks up GL functions through this, resolving them on the current context, which during
    // initializeGL is the widget's.
    gl.get_proc_address = [](void*, const char* name) -> void* {
        QOpenGLContext* c = QOpenGLContext::currentContext();
        return c ? reinterpret_cast<void*>(c->getProcAddress(name)) : nullptr;
    };
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_context, m_engine->handle(), params) < 0) {
        m_context = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        m_context,
        [](void* data) {
            // No coalescing here: each callback queues onUpdate, which then asks mpv whether a
            // frame is due.
            QMetaObject::invokeMethod(static_cast<GlVideoSurface*>(data), &GlVideoSurface::onUpdate,
                                      Qt::QueuedConnection);
        },
        this);
}

void GlVideoSurface::onUpdate() {
    // Only a new frame schedules a repaint; the render itself happens in paintGL.
    if (m_context && (mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME)) {
        m_frameWaiting = true;
        update();
    }
}

void GlVideoSurface::paintGL() {
    // Without an mpv context the widget is just cleared to black.
    if (!m_context) {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Renders into the widget's own framebuffer at its device-pixel size; the last field 0 leaves
    // the internal format unspecified.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // The result is not checked, and every paint renders, even one with no new frame waiting.
    mpv_render_context_render(m_context, params);
    if (m_frameWaiting) {
        m_frameWaiting = false;
        ++m_frames;
        // The engine is told through the event loop, not from inside paintGL.
        QMetaObject::invokeMethod(m_engine, &StreamEngine::framePresented, Qt::QueuedConnection);
    }
}

} // namespace lumaro

#include "VideoSurface.moc"
