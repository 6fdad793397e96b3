#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

// One rclone daemon that the program talks to over the rc interface: the
// embedded one (internal) or one the user entered. Saved jobs belong to a
// connection by its display name.
class ConnectionInfo {
public:
    static inline const QString kDefaultRemoteAddress = QStringLiteral("http://127.0.0.1:5572");
    // A stored connection of this name is always the internal one.
    static inline const QString kEmbeddedDisplayName = QStringLiteral("Embedded Rclone");

    // The stored fields, for designated initialisation:
    //   ConnectionInfo({.displayName = "nas", .remoteAddress = "https://nas:5572"})
    struct Fields {
        bool isInternal = false;
        bool disableSSLVerification = false;
        QString displayName;
        QString remoteAddress = kDefaultRemoteAddress;
        QString userName;
        QString password;
        bool useAccount = true;
        QString os;
        QString rcloneVersion;
    };

    ConnectionInfo() : ConnectionInfo(Fields{}) {}
    explicit ConnectionInfo(Fields fields);

    // Throws std::invalid_argument when a member has another JSON type than
    // its field; absent or null members take their defaults.
    static ConnectionInfo fromJson(const QJsonObject& json);

    // Copies the four text holders into their fields first, so what a dialog
    // typed is what gets stored.
    QJsonObject toJson();
    // The fields as they are, without reading the holders.
    QJsonObject fieldsJson() const;
    // The only form in which a connection may reach the log: no password.
    QJsonObject logJson() const;

    // An independent copy: stored fields, fresh holders, not connected.
    static ConnectionInfo copy(const ConnectionInfo& other);

    QString os() const { return _os; }
    // rclone reports macOS as "darwin".
    void setOs(const QString& os);
    // Writes the value as given (a failed check stores "N/A").
    void setOsRaw(const QString& os) { _os = os; }

    // Equality and hash cover the nine stored fields only.
    bool operator==(const ConnectionInfo& other) const;
    bool operator!=(const ConnectionInfo& other) const { return !(*this == other); }

    // No password in it.
    QString toString() const;

    bool isInternal = false;
    // The last version check made on selection got a 200 answer. Not stored.
    bool isConnected = false;
    bool disableSSLVerification = false;
    QString displayName;
    QString remoteAddress;
    QString userName;
    QString password;
    bool useAccount = true;
    QString rcloneVersion;

    // Editable texts of the connection dialog; start as the field texts.
    QString displayNameController;
    QString remoteAddressController;
    QString userNameController;
    QString passwordController;

private:
    QString _os;
};

size_t qHash(const ConnectionInfo& info, size_t seed = 0);
