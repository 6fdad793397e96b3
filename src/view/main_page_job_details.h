#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"

class QWidget;

struct StringExtension {
    // The text with its first character in upper case; "" stays "".
    static QString capitalizeFirst(const QString& text);
};

// The content of the job details dialog that a tap on a sync-completed
// notification opens.
namespace main_page_job_details {

inline constexpr int kMinWidth = 400;
inline constexpr int kMaxWidth = 650;
inline constexpr int kTableHeight = 300;

// The locale's numeric date with hours, minutes and seconds; "N/A" for none.
QString formatDateTime(const std::optional<QDateTime>& time);
// 70 % of the window's width, within kMinWidth..kMaxWidth.
int contentWidth(int windowWidth);
// The text "not found" without a group; otherwise the scrolling summary and,
// with files, their table.
QWidget* buildContent(const std::optional<DbJobGroupInfo>& group,
                      const std::optional<QList<DbTransferredItem>>& items, int windowWidth);

}  // namespace main_page_job_details
