#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One example value of a backend option (rc config/providers).
struct Example {
    QString value;
    QString help;

    static Example fromJson(const QJsonObject& json);
    bool operator==(const Example&) const = default;
};

// One setting of a backend. valueController is the value the user edits;
// only options marked isChanged are sent to config/create and config/update.
struct Option {
    QString name;
    QString fieldName;
    QString help;
    std::optional<QString> groups;
    // Empty or absent: every sub-provider; "A,B": only those; "!A,B": all
    // but those.
    std::optional<QString> provider;
    QList<Example> examples;
    bool required = false;
    bool isPassword = false;
    bool advanced = false;
    QString defaultStr;
    QString type;
    QString valueController;
    bool isChanged = false;

    // Throws json_field::JsonTypeError for a missing required member or one
    // of another type. The value starts as the default.
    static Option fromJson(const QJsonObject& json);
    // Every field of the source, but a value holder that starts from the
    // source's default rather than its current value.
    static Option copy(const Option& source);
};

// One rclone backend as rc config/providers describes it, with the few
// adjustments the remote forms need (see fromJson).
struct ProviderItem {
    QString name;
    QString description;
    QString prefix;
    QList<Option> options;

    // Throws json_field::JsonTypeError like Option::fromJson.
    static ProviderItem fromJson(const QJsonObject& json);
    static ProviderItem copy(const ProviderItem& source);

    // The option of that name; nullptr when the backend has none.
    Option* option(const QString& optionName);
    const Option* option(const QString& optionName) const;
};
