#include "WindowMemory.h"

#include "StartUpSequence.h"
#include "core/Logging.h"

#include <QBackingStore>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QVarLengthArray>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qw {

QW_LOGGING_CATEGORY(lcWindowMemory, "WindowMemory")

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
#if defined(Q_OS_LINUX)
bool debuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return true;   // unknown: leave the code alone
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    }
    return false;
}

// Code the loader rewrites in place holds written (private) pages: dropping them would lose
// the relocations.
bool relocatesItsCode(const dl_phdr_info &info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC)
            continue;
        for (auto *d = reinterpret_cast<const ElfW(Dyn) *>(info.dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

using Ranges = QList<std::pair<uintptr_t, uintptr_t>>;

// The mappings that hold pages this process wrote, whatever their protection now: besides
// what the headers say, a debugger's breakpoint or a probe lands in code that way.
std::optional<Ranges> mappingsWithWrittenPages()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return std::nullopt;
    Ranges out;
    std::pair<uintptr_t, uintptr_t> current{0, 0};
    for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (space > dash && dash > 0 && line.at(space - 1) != ':') {
            // A mapping's head: "start-end perms offset device inode path".
            current = {line.left(dash).toULongLong(nullptr, 16), line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16)};
        } else if (line.startsWith("Anonymous:") && line.mid(10).trimmed() != "0 kB") {
            out.append(current);
        }
    }
    return out;
}

struct TrimRun {
    IdleCodeTrim result;
    Ranges written;
};

// Runs with the loader's lock held, so no object is loaded or unloaded (and no mapping of
// one replaced) while its segments are handed back.
int trimObject(dl_phdr_info *info, size_t, void *data)
{
    auto &run = *static_cast<TrimRun *>(data);
    auto &result = run.result;
    // The kernel's own page of code (no file behind it).
    const char *name = info->dlpi_name;
    if (std::strncmp(name, "linux-vdso", 10) == 0 || std::strncmp(name, "linux-gate", 10) == 0 || relocatesItsCode(*info))
        return 0;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto down = [page](uintptr_t a) { return a & ~(page - 1); };
    const auto up = [page](uintptr_t a) { return (a + page - 1) & ~(page - 1); };
    // The pages that may hold written data: writable segments as the loader maps them (whole
    // pages), and the relocated data it made read-only afterwards.
    QVarLengthArray<std::pair<uintptr_t, uintptr_t>, 4> written;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if ((ph.p_type == PT_LOAD && (ph.p_flags & PF_W)) || ph.p_type == PT_GNU_RELRO)
            written.append({down(info->dlpi_addr + ph.p_vaddr), up(info->dlpi_addr + ph.p_vaddr + ph.p_memsz)});
    }
    // The headers are read from the object's first page: all of them before any is handed back.
    QVarLengthArray<std::pair<uintptr_t, uintptr_t>, 4> unwritten;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_filesz == 0)
            continue;
        uintptr_t start = down(info->dlpi_addr + ph.p_vaddr);
        uintptr_t end = up(info->dlpi_addr + ph.p_vaddr + ph.p_filesz);
        // A page at either end that a written range also covers stays.
        for (const auto &[wStart, wEnd] : written) {
            if (wStart <= start && start < wEnd)
                start = wEnd;
            if (wStart < end && end <= wEnd)
                end = wStart;
        }
        bool overlaps = false;
        for (const auto &[wStart, wEnd] : written)
            overlaps = overlaps || (wStart < end && start < wEnd);
        for (const auto &[wStart, wEnd] : run.written)
            overlaps = overlaps || (wStart < end && start < wEnd);
        if (end > start && !overlaps)
            unwritten.append({start, end});
    }
    bool trimmed = false;
    for (const auto &[start, end] : unwritten) {
        // Read-only file pages that were never written: dropping the mapping loses nothing.
        if (madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED) == 0) {
            result.bytes += qint64(end - start);
            trimmed = true;
        }
    }
    result.objects += trimmed ? 1 : 0;
    return 0;
}
#endif
} // namespace

IdleCodeTrim giveBackIdleCode()
{
    IdleCodeTrim result;
#if defined(Q_OS_LINUX)
    // QW_MEMORY_KEEP_CODE=1 leaves the code resident, to measure what the trim gives.
    static const bool keep = qEnvironmentVariableIntValue("QW_MEMORY_KEEP_CODE") == 1;
    if (keep || debuggerAttached())
        return result;
    const std::optional<Ranges> written = mappingsWithWrittenPages();
    if (!written)
        return result;   // unknown: leave the code alone
    TrimRun run{{}, *written};
    dl_iterate_phdr(trimObject, &run);
    result = run.result;
    qCDebug(lcWindowMemory, "Code at rest given back: %d objects, %lld KiB", result.objects,
            static_cast<long long>(result.bytes / 1024));
#endif
    return result;
}

namespace {
std::atomic<int> restTrims{0};
}

void giveBackMemoryAtRest()
{
    ++restTrims;
    giveBackFreedMemory();
    giveBackIdleCode();
}

int memoryAtRestTrims() { return restTrims.load(); }

FreedMemoryTrim::FreedMemoryTrim(Sleeper &sleeper, std::function<void()> trim, QObject *parent)
    : QObject(parent), m_sleeper(sleeper), m_trim(std::move(trim))
{
}

void FreedMemoryTrim::schedule()
{
    const quint64 request = ++m_latest;
    QPointer<FreedMemoryTrim> self(this);
    runAfter(m_sleeper, settleDelay, [self, request] {
        // A later request has its own trim coming.
        if (!self || request != self->m_latest)
            return;
        ++self->m_trims;
        self->m_trim();
    });
}

MinimisedWindowMemory::MinimisedWindowMemory(QWidget *window, std::function<void()> settled)
    : QObject(window), m_window(window), m_settled(std::move(settled))
{
    window->installEventFilter(this);
}

bool MinimisedWindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_window->isMinimized()) {
        // After Qt has finished with the state change (and with any paint it started).
        QPointer<MinimisedWindowMemory> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->release();
        });
    }
    return false;
}

void MinimisedWindowMemory::release()
{
    if (!m_window->isMinimized())
        return;
    QBackingStore *store = m_window->backingStore();
    const QSize least(1, 1);
    if (!store || store->size() == least)
        return;
    qCDebug(lcWindowMemory, "Minimised window: backing store released");
    store->resize(least);
    // Everything is dirty now: the next paint, once the window shows again, resizes the store
    // back to the window and draws the whole window. Nothing is painted while it is minimised.
    m_window->update();
    giveBackFreedMemory();
    if (m_settled)
        m_settled();
}

} // namespace qw
