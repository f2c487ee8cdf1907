#pragma once

#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <variant>

namespace qw {

// A pop-up the main window could show; nothing assigns one at present.
struct PopupType {
    struct Confirmation {
        QString title;
        QString message;
        std::function<void()> action;
    };
    struct CreateProject {
        std::function<void(const QString &)> action;
    };
    struct Delete {
        QString name;
        std::function<void()> confirm;
        std::function<void()> cancel;
    };
    struct GoogleKey {
        std::function<void(const QString &)> action;
    };
    std::variant<Confirmation, CreateProject, Delete, GoogleKey> value;

    QString id() const
    {
        static const char *const ids[] = {"confirmation", "createProject", "delete", "googleKey"};
        return QString::fromLatin1(ids[value.index()]);
    }
};

// What a deletion pop-up would delete; nothing uses it at present.
enum class PopupDeleteType { channel, project, photo };

inline QString popupDeleteId(PopupDeleteType type)
{
    switch (type) {
    case PopupDeleteType::channel: return QStringLiteral("channel");
    case PopupDeleteType::project: return QStringLiteral("project");
    case PopupDeleteType::photo: return QStringLiteral("photo");
    }
    return {};
}

inline QString popupDeleteTitle(PopupDeleteType type)
{
    switch (type) {
    case PopupDeleteType::channel: return QObject::tr("Delete channel");
    case PopupDeleteType::project: return QObject::tr("Delete project");
    case PopupDeleteType::photo: return QObject::tr("Delete photo");
    }
    return {};
}

// The name is put in as it is, between the two fixed pieces of the project message.
inline QString popupDeleteMessage(PopupDeleteType type, const QString &name)
{
    switch (type) {
    case PopupDeleteType::channel:
        return QObject::tr("This action cannot be undone. Once deleted, all messages and data in this chat will be "
                           "permanently removed.");
    case PopupDeleteType::project:
        return QObject::tr("This action cannot be undone. Once deleted all channels, messages and data in project ") +
               name + QObject::tr(" will be permanently removed.");
    case PopupDeleteType::photo: return QObject::tr("Are you sure you want to delete this photo?");
    }
    return {};
}

// A frame record that nothing creates at present.
struct OverlayInfo {
    QRectF frame;
};

} // namespace qw
