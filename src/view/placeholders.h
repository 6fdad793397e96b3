#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// A clearly marked empty place for a screen that is not part of the program
// yet: a dashed frame with its name and "not available yet". It offers no
// controls, so it cannot be mistaken for the screen itself.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& screenName, QWidget* parent = nullptr);

    QString screenName() const { return _screenName; }
    QString text() const;
    // A second line of plain facts (never an action).
    void setDetail(const QString& detail);
    QString detail() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    QString _screenName;
    QLabel* _title;
    QLabel* _detail;
};

namespace placeholders {
// "<screen name> — not available yet".
QString unavailableText(const QString& screenName);
QWidget* mainMenu();
// Also names how many remotes the selected connection has, so a user can
// see that the connection works before the explorer exists.
QWidget* explorerPanel(int panelIndex);
QWidget* jobsArea();
}  // namespace placeholders
