/*
 * Reads a backend description from rc config/providers into a ProviderItem that holds its Options
 * and their Examples. It then patches a few backends and options so the remote forms behave as
 * wanted. Option::fromJson fills each setting and starts its value holder from the default;
 * ProviderItem::fromJson applies the per-backend changes afterwards. The copy functions duplicate
 * an item option by option, resetting each value holder to that option's default.
 */
#include "model/provider_item.h"

#include <QJsonArray>

#include "model/json_field.h"

namespace {

// Absent members become empty text rather than nullopt.
QString textOrEmpty(const QJsonObject& json, const QString& key)
{
    return json_field::optText(json, key).value_or(QString());
}

}  // namespace

Example Example::fromJson(const QJsonObject& json)
{
    return {json_field::requireText(json, QStringLiteral("Value")),
            json_field::requireText(json, QStringLiteral("Help"))};
}

Option Option::fromJson(const QJsonObject& json)
{
    Option option;
    // Examples is optional, but each element present must be an object with text Value and Help
    // members.
    if (const auto examples = json_field::optArray(json, QStringLiteral("Examples"))) {
        for (const QJsonValue& example : *examples)
            option.examples.append(
                Example::fromJson(json_field::toObject(example, QStringLiteral("Examples"))));
    }
    option.name = json_field::requireText(json, QStringLiteral("Name"));
    option.type = json_field::requireText(json, QStringLiteral("Type"));
    option.fieldName = textOrEmpty(json, QStringLiteral("FieldName"));
    option.defaultStr = textOrEmpty(json, QStringLiteral("DefaultStr"));
    // Newlines in the help become spaces, so "line one\nline two" reads as one line.
    option.help = json_field::requireText(json, QStringLiteral("Help"))
                      .replace(QLatin1Char('\n'), QLatin1Char(' '));
    option.groups = json_field::optText(json, QStringLiteral("Groups"));
    option.provider = json_field::optText(json, QStringLiteral("Provider"));
    option.required = json_field::requireBool(json, QStringLiteral("Required"));
    option.isPassword = json_field::requireBool(json, QStringLiteral("IsPassword"));
    option.advanced = json_field::requireBool(json, QStringLiteral("Advanced"));
    // isChanged stays false, so a freshly read option is not sent until it is edited.
    option.valueController = option.defaultStr;
    return option;
}

Option Option::copy(const Option& source)
{
    // isChanged and every other field carry over; only the value holder goes back to the default.
    Option option = source;
    option.valueController = source.defaultStr;
    return option;
}

ProviderItem ProviderItem::fromJson(const QJsonObject& json)
{
    ProviderItem item;
    item.name = json_field::requireText(json, QStringLiteral("Name"));
    item.description = json_field::requireText(json, QStringLiteral("Description"));
    item.prefix = textOrEmpty(json, QStringLiteral("Prefix"));
    if (const auto options = json_field::optArray(json, QStringLiteral("Options"))) {
        for (const QJsonValue& option : *options)
            item.options.append(
                Option::fromJson(json_field::toObject(option, QStringLiteral("Options"))));
    }

    // Both patches run after all options are read, so the s3 provider option can be found and the
    // dropbox option is appended last.
    if (item.name == QLatin1String("s3")) {
        // The sub-provider decides which other options apply, so the form
        // must not let it be left out.
        if (Option* provider = item.option(QStringLiteral("provider"))) {
            provider->required = true;
            provider->groups.reset();
            provider->valueController = provider->defaultStr;
            provider->isChanged = false;
        }
    } else if (item.name == QLatin1String("dropbox")) {
        // A bool option with default "false", placed among the advanced settings and left
        // unchanged, so it is sent only once edited.
        Option business;
        business.name = QStringLiteral("dropbox_business");
        business.fieldName = business.name;
        business.help = QStringLiteral("Set to true if you are using Dropbox Business.");
        business.type = QStringLiteral("bool");
        business.defaultStr = QStringLiteral("false");
        business.advanced = true;
        business.valueController = business.defaultStr;
        item.options.append(business);
    }

    // This loop also visits the added dropbox_business option, which matches neither name.
    for (Option& option : item.options) {
        if (option.name == QLatin1String("client_id")
            || option.name == QLatin1String("client_secret")) {
            // The copy resets the value holder to the default before the option is moved to the
            // advanced settings.
            option = Option::copy(option);
            option.advanced = true;
        } else if (option.name == QLatin1String("no_check_bucket")) {
            // The value holder keeps the unadjusted default; the forms work
            // on copies, which start from the adjusted one.
            Option adjusted = Option::copy(option);
            adjusted.advanced = false;
            adjusted.defaultStr = QStringLiteral("true");
            // Marked changed so the option is sent even when the user leaves it unedited.
            adjusted.isChanged = true;
            option = adjusted;
        }
    }
    return item;
}

ProviderItem ProviderItem::copy(const ProviderItem& source)
{
    // Fields are copied one by one, and each option goes through Option::copy.
    ProviderItem item;
    item.name = source.name;
    item.description = source.description;
    item.prefix = source.prefix;
    for (const Option& option : source.options)
        item.options.append(Option::copy(option));
    return item;
}

Option* ProviderItem::option(const QString& optionName)
{
    // A linear search that returns the first option of that name. The pointer points into options
    // and stays valid only while that list is not changed.
    for (Option& option : options)
        if (option.name == optionName)
            return &option;
    return nullptr;
}

const Option* ProviderItem::option(const QString& optionName) const
{
    // Reuses the non-const search; it only reads, so casting away const does not modify the item.
    return const_cast<ProviderItem*>(this)->option(optionName);
}
