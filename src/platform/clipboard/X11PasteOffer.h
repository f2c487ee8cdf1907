#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace qw {

// The text of one paste on the X display's CLIPBOARD, owned by a window of its own on a
// connection of its own and served from a thread of its own: the application pasting may read
// it while our main thread waits on that same application over the accessibility bus (Kate
// reads a new clipboard at once, and Qt waits five seconds for an answer without answering
// the bus meanwhile), and neither waits on the other. It is marked for clipboard managers to
// leave out of their history (KDE's hint, which Klipper and CopyQ read), and given only to the
// process it is for and to this one where the X-Resource extension tells who asks: managers that
// read no hint (xfce4-clipman, GPaste) get nothing. It ends when another owner takes the
// clipboard or when it is destroyed.
class X11PasteOffer {
public:
    // Takes the clipboard with `text` for the process `target`; null without an X display or
    // when the clipboard could not be taken.
    static std::unique_ptr<X11PasteOffer> offer(const QString &text, qint64 target);
    ~X11PasteOffer();
    X11PasteOffer(const X11PasteOffer &) = delete;
    X11PasteOffer &operator=(const X11PasteOffer &) = delete;

    // Whether the target process has asked for the text (also when nobody could be told apart).
    bool taken() const { return m_taken.load(); }
    // Whether the clipboard is still this offer's.
    bool owned() const { return m_owned.load(); }

    struct Connection; // the connection and what the thread keeps of each transfer

private:
    X11PasteOffer() = default;
    void serve();

    std::unique_ptr<Connection> m_c;
    std::thread m_thread;
    int m_stop[2] = {-1, -1}; // a pipe: written to end the thread
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_owned{false};
};

} // namespace qw
