#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "model/provider_item.h"

// Creates, changes and deletes remotes of the selected daemon from filled-in
// backend forms, and reloads the remote list after every change that
// succeeded. Parameters and request bodies are never logged: they hold
// credentials.
class RemoteController {
public:
    static RemoteController& instance();

    // On failure rclone's "error" text (or the failure's text) is appended
    // to errorBuffer when one is given.
    QCoro::Task<bool> createRemote(QString name, ProviderItem provider,
                                   QString* errorBuffer = nullptr);
    QCoro::Task<bool> updateRemote(QString name, ProviderItem provider, QString* errorBuffer);
    QCoro::Task<bool> deleteRemote(QString name);
    // A remote of type "alias" for `path` on `remote` (a remote name or a
    // local root such as "/" or "C:/"). Blanks in the name become "_"; an
    // existing name gives false without a request.
    QCoro::Task<bool> createAlias(QString aliasName, QString path, QString remote);
    bool remoteNameExists(const QString& name) const;

    // The value of the backend's "provider" option; empty without one.
    static QString selectedProvider(const ProviderItem& provider);
    // The changed options that apply to the selected sub-provider, each as
    // its trimmed text.
    static QJsonObject parameters(const ProviderItem& provider, const QString& selectedProvider);
};
