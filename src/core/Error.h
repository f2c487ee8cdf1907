#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace qw {

// Base of every error the project throws; carries the user-facing description.
class Error : public std::exception {
public:
    explicit Error(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// What a caught error says: an own error's description, else the library's message.
inline QString errorDescription(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

} // namespace qw
