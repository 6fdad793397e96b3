/*
 * Turns one set of theme colours into the application's font, palette and style sheet, then hands
 * the colours to the theme provider. Widgets that draw from the palette, from the style sheet or
 * from the provider therefore all use the same colours.
 */
#include "view/components/app_style.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "util/font_util.h"

namespace app_style {

namespace {
using app_theme::css;
using app_theme::withAlpha;

QPalette paletteFor(const ThemeColors& c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.background);
    p.setColor(QPalette::AlternateBase, c.surface);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.onSurface);
    // Placeholder text uses the label colour at alpha 150 of 255.
    p.setColor(QPalette::PlaceholderText, withAlpha(c.labelColor, 150));
    // Links use secondary on dark themes and primary on light ones, the same choice as the focus
    // colour in styleSheetFor.
    p.setColor(QPalette::Link, c.isDark() ? c.secondary : c.primary);
    p.setColor(QPalette::BrightText, c.error);
    // Disabled text in inputs, labels and buttons is onSurface at alpha 100.
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(c.onSurface, 100));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(c.onSurface, 100));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(c.onSurface, 100));
    return p;
}
}  // namespace

QString styleSheetFor(const ThemeColors& c)
{
    const QColor focus = c.isDark() ? c.secondary : c.primary;
    // %2 and %3 (surface and onSurface) recur across tool tips, inputs and menus; %9, the focus
    // colour, marks focused input borders and flat button text.
    return QStringLiteral(R"(
QWidget#talvoraRoot { background: %1; }
QToolTip { background: %2; color: %3; border: 1px solid %4; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
  background: %5; color: %3; border: 1px solid %6; border-radius: 4px; padding: 4px;
  selection-background-color: %7; selection-color: %8;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 1px solid %9; }
QTextBrowser { background: transparent; border: none; }
QPushButton#dialogTextButton, QPushButton[flat="true"] {
  background: transparent; color: %9; border: none; padding: 8px 14px; font-weight: 600;
}
QPushButton#dialogTextButton:hover, QPushButton[flat="true"]:hover { background: %10; border-radius: 4px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %11; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMenu { background: %2; color: %3; border: 1px solid %6; }
QMenu::item:selected { background: %7; color: %8; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %12; }
)")
        .arg(css(c.background), css(c.surface), css(c.onSurface), css(c.divider), css(c.surfaceBright),
             css(withAlpha(c.labelColor, 90)), css(c.primary), css(c.onPrimary), css(focus))
        .arg(css(withAlpha(focus, 40)), css(withAlpha(c.secondary, 150)), css(c.divider));
}

void apply(const ThemeColors& colors)
{
    QFont font = QApplication::font();
    font.setFamily(font_util::getFontFamilyForLocale());
    QApplication::setFont(font);
    QApplication::setPalette(paletteFor(colors));
    // The style sheet is set only when a full QApplication exists; a core-only application gets
    // just the font and palette.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(styleSheetFor(colors));
    // The provider is told last, once the application-wide font, palette and style sheet are in
    // place.
    app_theme::themeProvider().setColors(colors);
}

}  // namespace app_style
