#include "render/render_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file a signal handler removes (a fixed buffer: the handler
// may not allocate).
char g_temp[4096];

void remove_and_die(int sig) {
    if (g_temp[0]) unlink(g_temp);
    _exit(128 + sig);
}

// A library that cannot go on ends the process with exit() (libgomp when
// no thread can be made: the memory ran out) while the render still
// writes its temporary file: it goes too, and the user is told why.
void remove_at_exit() {
    if (!g_temp[0]) return;
    unlink(g_temp);
    g_temp[0] = 0;
    std::fputs("quelp-render: out of memory: the render could not go on, and no file is left\n", stderr);
}

void watch_signals(bool on) {
    static const bool registered = std::atexit(remove_at_exit) == 0;
    (void)registered;
    struct sigaction sa {};
    sa.sa_handler = on ? remove_and_die : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that can be replaced by renaming onto it: none there yet, or a
// plain file (a link is written through, so it keeps pointing where it did).
bool regular_or_missing(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Copies the file at from to fd; false on any read or write failure.
bool copy_to(const std::string& from, int fd) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!write_all(fd, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

// The standard stream (1 or 2) that path names, as /dev/stdout or
// /proc/self/fd/1 do, or -1. Such a name is written through the stream
// itself, at its own position: opening it again would truncate a file the
// shell opened for appending.
int standard_stream_of(const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return -1;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) return fd;
    }
    return -1;
}

}  // namespace

bool render_output_begin(RenderOutput& o, const std::string& out, const std::string& kind) {
    o.target = out;
    struct stat st {};
    if (out != "-" && stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "quelp-render: %s: is a folder, not a file\n", out.c_str());
        return false;
    }
    // Standard output, a device (/dev/stdout, /dev/full) or a pipe is
    // written through, not replaced.
    o.copy_out = out == "-" || out.rfind("/dev/", 0) == 0 || out.rfind("/proc/", 0) == 0 || !regular_or_missing(out);
    std::string folder = o.copy_out ? "" : folder_of(out);
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
    std::string name = folder + "/.quelp-render-XXXXXX." + kind;
    if (name.size() >= sizeof g_temp) {
        std::fprintf(stderr, "quelp-render: %s: the folder's name is too long\n", out.c_str());
        return false;
    }
    int fd = mkstemps(name.data(), static_cast<int>(kind.size() + 1));
    if (fd < 0) {
        std::fprintf(stderr, "quelp-render: %s: cannot create the output file (%s)\n", out.c_str(),
                     std::strerror(errno));
        return false;
    }
    // The file gets the permissions a new file of the user's would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    o.temp = name;
    std::snprintf(g_temp, sizeof g_temp, "%s", name.c_str());
    watch_signals(true);
    return true;
}

bool render_output_commit(RenderOutput& o) {
    bool ok = false;
    int saved = 0;
    if (!o.copy_out) {
        ok = std::rename(o.temp.c_str(), o.target.c_str()) == 0;
        saved = errno;
        if (ok) o.temp.clear();
    } else if (o.target == "-") {
        ok = copy_to(o.temp, STDOUT_FILENO);
        saved = errno;
    } else if (const int stream = standard_stream_of(o.target); stream >= 0) {
        ok = copy_to(o.temp, stream);
        saved = errno;
    } else {
        int fd = open(o.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0 && errno == ENXIO) {
            // A FIFO whose reader has not come yet: said, then waited for
            // (a signal still ends the render, and takes its file along).
            std::fprintf(stderr, "quelp-render: waiting for a reader of %s\n", o.target.c_str());
            fd = open(o.target.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ok = fd >= 0 && copy_to(o.temp, fd);
        saved = errno;
        if (fd >= 0 && close(fd) != 0) ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "quelp-render: %s: writing the output file failed (%s)\n", o.target.c_str(),
                     std::strerror(saved));
    }
    render_output_discard(o);
    return ok;
}

void render_output_discard(RenderOutput& o) {
    if (!o.temp.empty()) unlink(o.temp.c_str());
    o.temp.clear();
    g_temp[0] = 0;
    watch_signals(false);
}
