#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

#include <QCoro/QCoroTask>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

// The frame of every modal dialog: a title, the content and a row of action
// buttons on the surface colour, rounded corners and a thin primary border.
// The frame has no size of its own; the content decides.
//
// A barrier-dismissible dialog closes (rejected) on a click outside it; it is
// shown as a popup so that the click reaches it at all.
class CustomDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultVerticalPadding = 25;

    CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions = {},
                 int verticalPadding = kDefaultVerticalPadding, QWidget* parent = nullptr);
    // A plain text title, drawn at 25 pt in on-secondary.
    CustomDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions = {},
                 int verticalPadding = kDefaultVerticalPadding, QWidget* parent = nullptr);

    static QLabel* makeTitleLabel(const QString& text, bool bold = false);

    // The plain alert: a text title, the content and one text button that
    // runs beforeClose (when given) and closes; a click outside closes it
    // without that. Shown over the context's window at once.
    static CustomDialog* showPlain(const QString& title, QWidget* content, const QString& buttonText,
                                   QObject* context, const QString& objectName,
                                   std::function<void()> beforeClose = {});

    QWidget* titleWidget() const { return _title; }
    QWidget* contentWidget() const { return _content; }
    const QList<QWidget*>& actionWidgets() const { return _actions; }

    bool isBarrierDismissible() const { return _barrierDismissible; }
    // Call before the dialog is shown.
    void setBarrierDismissible(bool dismissible);
    // The branded frame of messages and questions has square corners.
    void setSquareCorners(bool square) { _square = square; update(); }

    // Shows the dialog modally over its parent's window, centred; returns at once.
    void present();
    // present(), then completes with the result code once the dialog closed.
    QCoro::Task<int> presentAndWait();

    // The parent window for a dialog raised with the given context: the
    // context's window, else the main page's, else the active window (may be null).
    static QWidget* parentWindowFor(QObject* context);

    ~CustomDialog() override;
    void done(int code) override;

Q_SIGNALS:
    // Once per dialog: the result code when it closed, 0 when it was
    // destroyed without closing (its window went away).
    void routeClosed(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape closes only a dialog that a click outside may close too.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build(QWidget* title, QWidget* content, const QList<QWidget*>& actions, int verticalPadding);
    void applyTheme();
    void centreOnParent();

    QWidget* _title = nullptr;
    QWidget* _content = nullptr;
    QList<QWidget*> _actions;
    QLabel* _plainTitle = nullptr;
    bool _barrierDismissible = false;
    bool _routeClosedSent = false;
    bool _square = false;
};
