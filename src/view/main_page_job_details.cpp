/*
 * Builds the job details dialog. buildContent turns an optional job group record and its
 * transferred items into a labelled, scrollable summary with an optional file table, and
 * showJobGroupInfoDialog wraps that widget in a custom dialog. The width flows from the parent
 * window through contentWidth to both the scroll area and the table's column sizes. Small helpers
 * format dates, byte counts and database fields, and show N/A where a value is absent.
 */
#include "view/main_page_job_details.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <array>

#include "l10n/app_localizations.h"
#include "model/app_theme.h"
#include "model/job_group_type.h"
#include "view/components/custom_dialog.h"
#include "view/components/custom_filled_button.h"
#include "view/main_page_state.h"

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

// Plain text, so record data in a heading is never read as markup. The point size grows by 15 %,
// so 10 pt becomes 11.5 pt.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("jobDetailsHeading"));
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    label->setFont(f);
    return label;
}

// "<b>label</b>: value"; both texts are shown literally.
QLabel* valueRow(const QString& label, const QString& value, const QColor& valueColor = QColor())
{
    // The value is escaped before any colour span is wrapped around it, so only the span and bold
    // tags act as markup; a value such as a<b> appears literally.
    QString shown = value.toHtmlEscaped();
    if (valueColor.isValid())
        shown = QStringLiteral("<span style=\"color: %1\">%2</span>").arg(valueColor.name(), shown);
    auto* row = new QLabel(QStringLiteral("<b>%1</b>: %2").arg(label.toHtmlEscaped(), shown));
    row->setTextFormat(Qt::RichText);
    row->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->setWordWrap(true);
    row->setObjectName(QStringLiteral("jobDetailsRow"));
    return row;
}

// Only an absent field gives N/A; a present but empty string stays empty.
QString orNotAvailable(const DbField<QString>& field)
{
    return field.hasValue() ? *field.value() : kNotAvailable;
}

// Missing parts become empty strings, so a record with neither remote nor path shows just a colon.
QString remoteAndPath(const DbField<QString>& remote, const DbField<QString>& path)
{
    return remote.valueOr(QString()) + QLatin1Char(':') + path.valueOr(QString());
}

QTableWidget* transferredTable(const QList<DbTransferredItem>& items, int width)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    // One row per item and four columns, in the order of the header labels below.
    auto* table = new QTableWidget(int(items.size()), 4);
    table->setObjectName(QStringLiteral("transferredItemsTable"));
    table->setHorizontalHeaderLabels({l10n.name(), l10n.size(), l10n.startedAt(), l10n.completedAt()});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setTextElideMode(Qt::ElideRight);
    table->setWordWrap(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFixedHeight(main_page_job_details::kTableHeight);
    table->horizontalHeader()->setStretchLastSection(false);

    // Width weights 3, 1, 2, 2; below the minimums the table scrolls sideways.
    constexpr std::array<int, 4> weights{3, 1, 2, 2};
    constexpr std::array<int, 4> minimums{120, 70, 130, 130};
    // Weights total 8. With width 404 the usable 400 gives 150, 50, 100, 100; the minimums raise
    // these to 150, 70, 130, 130. That is 480 in all, wider than 400, so the sideways scroll bar
    // appears.
    const int usable = std::max(0, width - 4);
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, std::max(minimums[size_t(c)], usable * weights[size_t(c)] / 8));

    // A theme without a valid error colour falls back to red; the errors row in buildContent uses
    // the same fallback.
    const QColor errorColor = app_theme::colors().error.isValid() ? app_theme::colors().error : QColor(Qt::red);
    for (int r = 0; r < items.size(); ++r) {
        const DbTransferredItem& item = items[r];
        auto* name = new QTableWidgetItem(item.name.hasValue() ? *item.name.value() : kNotAvailable);
        const QString error = item.error.valueOr(QString());
        // The tooltip always holds the full name, which the table may elide. It gains an error
        // line only when the error text is present and non-empty.
        QString tip = name->text();
        if (!error.isEmpty()) {
            name->setForeground(errorColor);
            tip += QStringLiteral("\nError: ") + error;
        }
        name->setToolTip(tip);
        table->setItem(r, 0, name);
        // A missing size shows as 0 B through formatBytes; missing or invalid times show as N/A
        // through formatDateTime.
        table->setItem(r, 1, new QTableWidgetItem(_MainPageState::formatBytes(item.size.valueOr(0))));
        table->setItem(r, 2,
                       new QTableWidgetItem(main_page_job_details::formatDateTime(item.startedAtAsDateTime())));
        table->setItem(r, 3,
                       new QTableWidgetItem(main_page_job_details::formatDateTime(item.completedAtAsDateTime())));
    }
    return table;
}

}  // namespace

QString StringExtension::capitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Only the first UTF-16 unit is upper-cased; the rest of the text is kept as given.
    return text.left(1).toUpper() + text.mid(1);
}

namespace main_page_job_details {

QString formatDateTime(const std::optional<QDateTime>& time)
{
    // Both an absent value and an invalid QDateTime give N/A.
    if (!time || !time->isValid())
        return kNotAvailable;
    // The locale's numeric date with the full year and unpadded day and
    // month, then 24-hour time with seconds.
    const QLocale locale;
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // The yy replacement is skipped when yyyy is present, because replacing inside yyyy would give
    // yyyyyyyy. A pattern like dd/MM/yy becomes d/M/yyyy, so 5 March 2024 at 14:07:09 shows as
    // 5/3/2024 14:07:09.
    if (!pattern.contains(QLatin1String("yyyy")))
        pattern.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    pattern.replace(QLatin1String("dd"), QLatin1String("d"));
    pattern.replace(QLatin1String("MM"), QLatin1String("M"));
    return locale.toString(time->date(), pattern) + QLatin1Char(' ') + time->time().toString(QStringLiteral("HH:mm:ss"));
}

int contentWidth(int windowWidth)
{
    // 70 % of the window, truncated, then clamped. A 1000-pixel window gives 700, lowered to 650;
    // a 500-pixel window gives 350, raised to 400.
    return std::clamp(int(windowWidth * 0.7), kMinWidth, kMaxWidth);
}

QWidget* buildContent(const std::optional<DbJobGroupInfo>& group,
                      const std::optional<QList<DbTransferredItem>>& items, int windowWidth)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    // Without a group only a plain not-found label is returned: no scroll area and no fixed width.
    if (!group) {
        auto* text = new QLabel(l10n.jobGroupInformationNotFound());
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("jobDetailsNotFound"));
        return text;
    }
    const int width = contentWidth(windowWidth);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("jobDetailsBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(heading(l10n.jobGroupInformation()));

    const DbJobGroupInfo& g = *group;
    const std::optional<JobGroupType> type = g.jobGroupTypeEnum();
    // Read once because it feeds both the shown count and the colour choice below.
    const qint64 errors = g.errors.valueOr(0);
    column->addWidget(valueRow(l10n.jobGroupID(), orNotAvailable(g.jobGroupIdString)));
    column->addWidget(valueRow(
        l10n.jobType(), type ? StringExtension::capitalizeFirst(job_group_type::displayText(*type)) : kNotAvailable));
    column->addWidget(valueRow(l10n.source(), remoteAndPath(g.srcRemote, g.srcPath)));
    column->addWidget(valueRow(l10n.destination(), remoteAndPath(g.dstRemote, g.dstPath)));
    column->addWidget(valueRow(l10n.startTime(), formatDateTime(g.startTimeAsDateTime())));
    column->addWidget(valueRow(l10n.totalSize(), _MainPageState::formatBytes(g.totalBytes.valueOr(0))));
    column->addWidget(valueRow(l10n.filesTransferred(), QStringLiteral("%1 / %2")
                                                            .arg(g.transfers.valueOr(0))
                                                            .arg(g.totalTransfers.valueOr(0))));
    // Two decimals and an s suffix, so 12.3456 shows as 12.35s.
    column->addWidget(valueRow(l10n.transferTime(), g.transferTime.hasValue()
                                                        ? QString::number(*g.transferTime.value(), 'f', 2) + 's'
                                                        : kNotAvailable));
    // An invalid QColor leaves the text uncoloured, so only a positive error count is drawn in the
    // error colour.
    column->addWidget(valueRow(l10n.errors(), QString::number(errors),
                               errors > 0 ? (app_theme::colors().error.isValid() ? app_theme::colors().error
                                                                                 : QColor(Qt::red))
                                          : QColor()));

    // An absent or empty item list omits both the heading and the table. The heading shows the
    // item count, e.g. three items add (3).
    if (items && !items->isEmpty()) {
        column->addSpacing(8);
        column->addWidget(heading(l10n.transferredItems() + QStringLiteral(" (%1)").arg(items->size())));
        column->addWidget(transferredTable(*items, width));
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("jobDetailsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Sideways overflow is left to the table's own scroll bar. widgetResizable lets the body take
    // the scroll area's fixed width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->setFixedWidth(width);
    // The body's preferred height plus 4, capped at 520, so a short summary is not squeezed and a
    // long one scrolls.
    scroll->setMinimumHeight(std::min(body->sizeHint().height() + 4, 520));
    return scroll;
}

}  // namespace main_page_job_details

QString _MainPageState::formatBytes(qint64 bytes)
{
    // Zero is the only value shown without decimals; every other value, even 1, gets two (1.00 B).
    if (bytes == 0)
        return QStringLiteral("0 B");
    static const std::array<QString, 5> units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
                                              QStringLiteral("GB"), QStringLiteral("TB")};
    // Counted in whole powers (a logarithm misjudges exact powers of 1024);
    // sizes of 1024 TB and more stay in TB.
    const double magnitude = bytes < 0 ? -double(bytes) : double(bytes);
    size_t unit = 0;
    double value = magnitude;
    // Divides while the value is at least 1024 and a larger unit remains. 1536 gives 1.50 KB,
    // 1048576 gives exactly 1.00 MB, and 2^50 bytes stays at 1024.00 TB.
    while (unit + 1 < units.size() && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    return (bytes < 0 ? QStringLiteral("-") : QString()) + QString::number(value, 'f', 2) + QLatin1Char(' ') +
           units[unit];
}

void _MainPageState::showJobGroupInfoDialog(QObject* context, const std::optional<DbJobGroupInfo>& group,
                                            const std::optional<QList<DbTransferredItem>>& items)
{
    QWidget* parent = CustomDialog::parentWindowFor(context);
    // With no parent window the width defaults to 1024, which contentWidth turns into 650.
    const int windowWidth = parent ? parent->width() : 1024;
    QWidget* content = main_page_job_details::buildContent(group, items, windowWidth);
    // The close button is made before the dialog exists, so its handler reaches the dialog through
    // a shared guarded pointer that is filled in afterwards. The null check covers a dialog that
    // is already destroyed.
    auto dialog = std::make_shared<QPointer<CustomDialog>>();
    auto* close = new CustomFilledButton(
        AppLocalizations::of().close(),
        [dialog] {
            if (*dialog)
                (*dialog)->accept();
        },
        true);
    auto* dlg = new CustomDialog(AppLocalizations::of().jobDetails(), content, {close},
                                 CustomDialog::kDefaultVerticalPadding, parent);
    *dialog = dlg;
    dlg->setObjectName(QStringLiteral("jobDetailsDialog"));
    dlg->setBarrierDismissible(true);
    dlg->present();
}
