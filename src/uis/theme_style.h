#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QProxyStyle>

class QTimer;

// The program's look, drawn by code over Fusion: pill buttons with a hover tint and a ring for
// the keyboard's focus, round icon buttons, the navigation destinations, outlined line edits,
// the progress strip under the app bar, and the backgrounds, colours and title sizes of the app
// bar, the dialog cards and pages, the snack bar and the More tab.
//
// It draws exactly what the program's former application-wide style sheet drew (the same boxes,
// sizes, corner radii and colours, pixel for pixel), without the style sheet engine: that engine,
// its parser and its per-widget caches cost more than a megabyte before the first window is
// painted. Widgets that carry a style sheet of their own are drawn by Qt's style sheet engine,
// which hands whatever their sheet leaves open back to this style.
class ThemeStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ThemeStyle();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

private:
    void drawProgressBarContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    // How far the busy strip's chunk of `bar` has moved since it was first drawn (in steps of
    // 1/30 s); starts the clock that moves it.
    qint64 animationStep(const QWidget *bar) const;
    void stepAnimations();

    // The busy strips (indeterminate progress bars) being animated, with the time each was first
    // drawn, and the clock that repaints them.
    struct Animation
    {
        QPointer<QWidget> bar;
        qint64 start = 0;
    };
    mutable QHash<const QWidget *, Animation> animated_;
    mutable QElapsedTimer clock_;
    mutable QTimer *animationTimer_ = nullptr;
};
