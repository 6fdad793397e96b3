/*
 * Builds a frameless, translucent dialog from a title, content and action widgets. It paints its
 * own rounded background and border, and reapplies the theme colours whenever the theme changes.
 * present() chooses the modality and position, then shows the dialog. done() and the destructor
 * together make sure routeClosed fires exactly once. presentAndWait() turns that signal into an
 * awaitable result through a zero-delay timer that it owns.
 */
#include "view/components/custom_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <memory>

#include "model/app_theme.h"
#include "util/main_page_ref.h"

namespace {
// This is the corner radius; setSquareCorners(true) replaces it with 0 when painting.
constexpr int kRadius = 10;
constexpr int kHorizontalPadding = 28;
}  // namespace

CustomDialog::CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions,
                           int verticalPadding, QWidget* parent)
    : QDialog(parent)
{
    build(title, content, actions, verticalPadding);
}

CustomDialog::CustomDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions,
                           int verticalPadding, QWidget* parent)
    : QDialog(parent)
{
    // The title label is created before build(), so build() places it like any other title widget,
    // and applyTheme() recolours it as a QLabel.
    _plainTitle = makeTitleLabel(title);
    build(_plainTitle, content, actions, verticalPadding);
}

QLabel* CustomDialog::makeTitleLabel(const QString& text, bool bold)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = label->font();
    f.setPointSizeF(25);
    f.setBold(bold);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

CustomDialog* CustomDialog::showPlain(const QString& title, QWidget* content, const QString& buttonText,
                                     QObject* context, const QString& objectName, std::function<void()> beforeClose)
{
    auto* button = new QPushButton(buttonText);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QStringLiteral("dialogTextButton"));
    // The dialog's parent is the context's window, or a fallback, so centring and window modality
    // refer to that window.
    auto* dlg = new CustomDialog(title, content, {button}, kDefaultVerticalPadding, parentWindowFor(context));
    dlg->setObjectName(objectName);
    dlg->setWindowTitle(title);
    // This comes before present(), because it changes the window flags, and that has to happen
    // before the dialog is shown.
    dlg->setBarrierDismissible(true);
    // The lambda is bound to the dialog, so the connection goes away with it. beforeClose runs
    // first, then accept() closes the dialog.
    connect(button, &QPushButton::clicked, dlg, [dlg, cb = std::move(beforeClose)] {
        if (cb)
            cb();
        dlg->accept();
    });
    dlg->present();
    // The dialog deletes itself when it closes, so callers must not use this pointer after that.
    return dlg;
}

void CustomDialog::build(QWidget* title, QWidget* content, const QList<QWidget*>& actions, int verticalPadding)
{
    _title = title;
    _content = content;
    _actions = actions;
    setObjectName(QStringLiteral("customDialog"));
    // Together with the translucent background, the frameless window lets paintEvent draw rounded
    // corners with transparent pixels outside them.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Every close deletes the dialog, which is why routeClosed is also sent from the destructor
    // and presentAndWait waits through its own timer.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->setSpacing(0);
    if (title) {
        outer->addWidget(title);
    }
    auto* contentBox = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(contentBox);
    // The outer layout already gives 24 px at the sides, so the content adds the rest: 28 - 24 = 4
    // px, for 28 px in all.
    contentLayout->setContentsMargins(kHorizontalPadding - 24, verticalPadding, kHorizontalPadding - 24, verticalPadding);
    if (content)
        contentLayout->addWidget(content);
    // A stretch factor of 1 gives any extra height to the content and not to the title or the
    // buttons.
    outer->addWidget(contentBox, 1);
    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The leading stretch pushes the action buttons to the right edge.
        row->addStretch(1);
        for (QWidget* a : actions)
            row->addWidget(a);
        outer->addLayout(row);
    }
    applyTheme();
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &CustomDialog::applyTheme);
}

void CustomDialog::applyTheme()
{
    const ThemeColors& c = app_theme::colors();
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c.onSurface);
    pal.setColor(QPalette::Text, c.onSurface);
    setPalette(pal);
    // Only a QLabel title is recoloured; a custom title widget keeps its own colours. The style
    // sheet is set along with the palette because a style sheet colour takes precedence over the
    // palette.
    if (auto* label = qobject_cast<QLabel*>(_title)) {
        QPalette tp = label->palette();
        tp.setColor(QPalette::WindowText, c.onSecondary);
        label->setPalette(tp);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(c.onSecondary)));
    }
    update();
}

void CustomDialog::setBarrierDismissible(bool dismissible)
{
    _barrierDismissible = dismissible;
    // A popup receives the press that lands outside it and closes itself.
    setWindowFlags(dismissible ? (Qt::Popup | Qt::FramelessWindowHint) : (Qt::Dialog | Qt::FramelessWindowHint));
}

void CustomDialog::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = app_theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Square corners use radius 0, so the same path-building code draws a plain rectangle.
    const qreal radius = _square ? 0 : kRadius;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, c.dialogBackground);
    p.setPen(QPen(c.primary, 1));
    p.drawPath(path);
}

void CustomDialog::keyPressEvent(QKeyEvent* event)
{
    // For a dialog that cannot be dismissed, Escape is swallowed here; otherwise QDialog's default
    // handling rejects the dialog.
    if (event->key() == Qt::Key_Escape && !_barrierDismissible) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* CustomDialog::parentWindowFor(QObject* context)
{
    // This walks up the parent chain to the first widget and returns its top-level window. A
    // context with no widget in its chain falls through to the main page, then to the active
    // window.
    for (QObject* o = context; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->window();
    }
    if (auto* w = qobject_cast<QWidget*>(main_page::scaffoldContext()))
        return w->window();
    return QApplication::activeWindow();
}

void CustomDialog::centreOnParent()
{
    // adjustSize() runs first, so width() and height() match the content before the position is
    // computed.
    adjustSize();
    QRect area;
    // The dialog is centred on the parent window's frame, or else on the primary screen's
    // available area. If there is neither, it keeps its position.
    if (QWidget* p = parentWidget())
        area = p->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void CustomDialog::present()
{
    // A popup gets no modality. Other dialogs are window-modal over a parent, or application-modal
    // without one.
    if (!_barrierDismissible)
        setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    centreOnParent();
    show();
    raise();
    activateWindow();
}

CustomDialog::~CustomDialog()
{
    // A dialog destroyed without done(), for example together with its parent window, still sends
    // routeClosed(0), so any awaiter resumes.
    if (!_routeClosedSent)
        Q_EMIT routeClosed(0);
}

void CustomDialog::done(int code)
{
    // QDialog::done() closes the dialog, which also deletes it because of WA_DeleteOnClose. The
    // flag keeps a second done() call and the destructor from sending the signal again.
    QDialog::done(code);
    if (!_routeClosedSent) {
        _routeClosedSent = true;
        Q_EMIT routeClosed(code);
    }
}

QCoro::Task<int> CustomDialog::presentAndWait()
{
    // The dialog deletes itself on close, and a queued resumption bound to it
    // would die with it; a relay of our own outlives it.
    auto relay = std::make_unique<QTimer>();
    // The single-shot, zero-interval timer fires on the next event-loop pass after routeClosed.
    // The coroutine then resumes through an object its own frame owns, not through the dialog,
    // which may already be gone.
    relay->setSingleShot(true);
    relay->setInterval(0);
    // The code lives in shared storage, so the lambda can write it and the coroutine can still
    // read it after the connection is gone.
    auto code = std::make_shared<int>(0);
    // The connection's context object is the relay, which is still alive while the dialog's
    // destructor runs. So the routeClosed(0) sent from the destructor still reaches the lambda.
    connect(this, &CustomDialog::routeClosed, relay.get(), [timer = relay.get(), code](int c) {
        *code = c;
        timer->start();
    });
    present();
    // This waits until the dialog has closed or been destroyed, then returns its result code, or 0
    // when it was destroyed without closing.
    co_await qCoro(relay.get(), &QTimer::timeout);
    co_return *code;
}
