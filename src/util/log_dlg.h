#pragma once

#include <QObject>
#include <QWidget>

class QPlainTextEdit;

// The in-memory application log, newest at the bottom, as one read-only text.
class AppLogView : public QWidget {
    Q_OBJECT
public:
    explicit AppLogView(QWidget* parent = nullptr);
    void reload();
    QPlainTextEdit* textView() const { return _text; }

private:
    QPlainTextEdit* _text;
};

namespace log_dlg {
// The "Application Log" dialog over the context's window; returns at once.
// A click outside closes it.
void openLogView(QObject* context);
}  // namespace log_dlg
