/*
 * Takes script lines and delivers them to a script file, standard output or one TCP client,
 * keeping everything in a single Channel shared by the whole process. script_printf and
 * script_line build a line in the shared buffer, before_line settles the form and falls back to
 * standard output, and deliver_line picks the socket, the scrambler or the plain stream.
 * script_lines bypasses the buffer when plain text goes to a stream. A script file is opened,
 * closed and then committed, in that order; discarding it instead gives it up. Nothing here locks,
 * so one thread at a time may use the channel.
 */
#include "channel.h"

#include "base/escapebytes.h"
#include "scriptfile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Scramble { Undecided, Plain, Scrambled };

struct Channel {
    bool opened = false;            // an output name has been chosen
    std::string name;               // "stdout", "socket:" or the file name
    std::FILE* stream = nullptr;    // file or standard output; none in socket mode
    // Stays set after closing, when stream is already null, because commit and discard still have
    // to find the file through it.
    bool own_stream = false;        // the channel opened the stream (as `file`) and closes it
    ScriptFile file;                // the script file being written
    int32_t port = 0;               // non-zero: socket mode
    int client = -1;
    int listener = -1;
    bool first_line = true;
    bool client_gone = false;
    Scramble scramble = Scramble::Undecided;
    // The marker goes out once, ahead of the first scrambled line.
    bool marker_pending = true;
    bool high_bytes_warned = false;
    bool closed = false;
    // Once set it stays until reset_script_channel, so a single lost line makes the final close
    // report failure even if later writes succeed.
    bool write_failed = false;
    // An exit handler cannot be taken back, so this flag has to survive a reset of the channel.
    bool atexit_registered = false;
    // Read when a destination is opened; changing it later does not remove a handler already
    // registered.
    int finish_at_exit = 1;
    std::vector<char> line;         // formatted line, grows as needed
    std::vector<unsigned char> work;
};

Channel& ch()
{
    static Channel* c = new Channel;   // never destroyed: at-exit handlers use it
    return *c;
}

// A run that ends through exit() without committing its file leaves the
// previous script in place.
void close_at_exit()
{
    close_script_output();
    discard_script_output();
}

// Drops the file chosen by an earlier -o: nothing was written to it yet, and
// the later destination replaces it, so an existing script of that name stays.
void drop_earlier_file()
{
    Channel& c = ch();
    if (c.own_stream) {
        discard_script_file(c.file);
        c.stream = nullptr;
        c.own_stream = false;
    }
}

void register_close()
{
    Channel& c = ch();
    if (c.finish_at_exit && !c.atexit_registered) {
        c.atexit_registered = true;
        std::atexit(close_at_exit);
    }
}

[[noreturn]] void socket_failure(const char* what, int fd)
{
    // Report first: closing the descriptor could overwrite the errno that perror prints.
    std::perror(what);
    if (fd >= 0)
        ::close(fd);
    std::exit(1);
}

// Serves the script on the given port to the first client that connects.
int open_script_server(int32_t port)
{
    Channel& c = ch();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        socket_failure("Error opening socket\n", -1);
    // Lets a new run bind the port while connections of an earlier run still linger in the
    // TIME_WAIT state.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        socket_failure("Error binding socket\n", fd);
    if (::listen(fd, 5) < 0)
        socket_failure("Error listening on socket\n", fd);
    // Kept only so that close_script_output can close it; no second client is accepted.
    c.listener = fd;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int client;
    // Blocks until a client connects. A signal may interrupt the wait, which is no failure, so the
    // call is repeated.
    do {
        client = ::accept(fd, reinterpret_cast<sockaddr*>(&peer), &len);
    } while (client < 0 && errno == EINTR);
    if (client < 0)
        socket_failure("accept", fd);
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    std::fprintf(stderr, "Connection established from host %s, port %u\n", host,
                 static_cast<unsigned>(ntohs(peer.sin_port)));
    return client;
}

void client_went_away()
{
    Channel& c = ch();
    // The flag keeps the message to one per channel, and send_line returns early once it is set.
    if (!c.client_gone) {
        c.client_gone = true;
        std::fprintf(stderr, "brannik: the script client closed the connection; "
                             "no further lines are sent\n");
    }
}

void send_line(const char* data, std::size_t len)
{
    Channel& c = ch();
    if (c.client_gone)
        return;
    // Client and channel work in lock step: before each line except the first, one byte is awaited
    // from the client as its acknowledgement. Its value is not examined. The first line must skip
    // the wait, since the client has nothing to acknowledge yet.
    if (c.first_line) {
        c.first_line = false;
    } else {
        unsigned char ack;
        ssize_t r;
        do {
            r = ::read(c.client, &ack, 1);
        } while (r < 0 && errno == EINTR);
        // Zero means that the client closed its end; a read error is treated alike.
        if (r <= 0) {
            client_went_away();
            return;
        }
    }
    std::size_t sent = 0;
    while (sent < len) {
        // The call may take only part of the line, hence the loop. Without MSG_NOSIGNAL a vanished
        // client would raise SIGPIPE and end the program before EPIPE could be handled.
        ssize_t r = ::send(c.client, data + sent, len - sent, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE || errno == ECONNRESET) {
                client_went_away();
            } else {
                std::perror("send");
            }
            return;
        }
        sent += static_cast<std::size_t>(r);
    }
}

bool write_bytes(const void* data, std::size_t len)
{
    Channel& c = ch();
    if (!c.stream)
        return false;
    // The channel is the stream's only writer: no locking per line.
    if (fwrite_unlocked(data, 1, len, c.stream) != len) {
        c.write_failed = true;
        return false;
    }
    return true;
}

// Large blocks of lines go to the file itself, after what the stream holds,
// instead of being copied through the stream's buffer.
constexpr std::size_t kDirectWrite = std::size_t(1) << 15;

bool write_directly(const char* data, std::size_t len)
{
    Channel& c = ch();
    if (!c.stream)
        return false;
    const int fd = ::fileno(c.stream);
    if (fd < 0)   // a stream without a file (in memory)
        return write_bytes(data, len);
    // Lines still in the stream's buffer are older than this block and would land after it if they
    // were not flushed first.
    if (fflush_unlocked(c.stream) != 0) {
        c.write_failed = true;
        return false;
    }
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure too, otherwise the loop might never end.
        if (n <= 0) {
            c.write_failed = true;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Scrambles the line (its last byte, the newline, stays plain) into the work
// buffer. Bytes of 0x80 and above would scramble to bytes without the high bit
// (possibly a newline), so they are written as '?' in scrambled output.
void scramble_line(const char* text, std::size_t n)
{
    Channel& c = ch();
    if (c.marker_pending) {
        c.marker_pending = false;
        write_bytes(kScrambleMarker, sizeof kScrambleMarker);
    }
    c.work.resize(n);
    int state = 0;
    // n counts the newline and so is at least 1. The loop stops one byte short, and the newline is
    // put in plain below so that a reader can still split the output into lines.
    for (std::size_t p = 0; p + 1 < n; ++p) {
        unsigned char b = static_cast<unsigned char>(text[p]);
        if (b >= 0x80) {
            if (!c.high_bytes_warned) {
                c.high_bytes_warned = true;
                std::fprintf(stderr, "brannik: bytes above 0x7f are written as '?' in "
                                     "scrambled output\n");
            }
            b = '?';
        }
        c.work[p] = scramble_byte(b, p, state);
    }
    c.work[n - 1] = '\n';
}

} // namespace

// Example for "AB" from state 0: 0 ^ A7 ^ 41 = E6 and the state becomes E9 & 7 = 1; then 1 ^ 93 ^
// 42 = D0 and the state becomes D3 & 7 = 3. The mask keeps the state inside the eight keys. All
// keys have the high bit and pos % 7 never does, so a byte below 0x80 always comes out at 0x80 or
// above and cannot turn into a newline.
unsigned char scramble_byte(unsigned char c, std::size_t pos, int& state)
{
    unsigned char out = static_cast<unsigned char>((pos % 7) ^ kScrambleKey[state] ^ c);
    state = (out + 3) & 7;
    return out;
}

namespace {

// Decides the form and opens standard output at the first line.
void before_line()
{
    Channel& c = ch();
    // Only the presence of the variable counts, not its value. It is asked once, so changing the
    // environment after the first line has no effect.
    if (c.scramble == Scramble::Undecided)
        c.scramble = std::getenv("PLAIN_PRAXTEL") ? Scramble::Plain : Scramble::Scrambled;
    if (!c.opened) {
        open_script_output("");
        std::fprintf(stderr, " opening %s\n", escape_bytes(c.name).c_str());
    }
}

// Delivers the n bytes of the line buffer (its newline included; a zero
// byte follows them).
int deliver_line(std::size_t n)
{
    Channel& c = ch();
    // Tested before the stream, which is null in socket mode and would make the line look like a
    // failure.
    if (c.port != 0) {
        send_line(c.line.data(), n + 1);   // the terminating zero travels with the line
        return 0;
    }
    if (!c.stream)
        return -1;
    // Both branches return the length with its newline; the marker that may precede the first
    // scrambled line is not counted.
    if (c.scramble == Scramble::Scrambled) {
        scramble_line(c.line.data(), n);
        return write_bytes(c.work.data(), n) ? static_cast<int>(n) : -1;
    }
    return write_bytes(c.line.data(), n) ? static_cast<int>(n) : -1;
}

} // namespace

int script_printf(const char* format, ...)
{
    Channel& c = ch();
    before_line();
    if (c.line.size() < 256)
        c.line.resize(256);
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first vsnprintf uses up ap, so a second formatting pass needs its own copy.
    va_copy(again, ap);
    int len = std::vsnprintf(c.line.data(), c.line.size(), format, ap);
    va_end(ap);
    if (len < 0) {
        va_end(again);
        std::fprintf(stderr, "brannik: a script line could not be formatted\n");
        c.write_failed = true;
        return -1;
    }
    // Two more bytes are needed for the newline and the zero. With the initial 256 bytes, a length
    // of 254 just fits, while 255 needs 257 and is formatted again into the grown buffer.
    if (static_cast<std::size_t>(len) + 2 > c.line.size()) {
        c.line.resize(static_cast<std::size_t>(len) + 2);
        std::vsnprintf(c.line.data(), c.line.size(), format, again);
    }
    va_end(again);
    std::size_t n = static_cast<std::size_t>(len);
    c.line[n++] = '\n';
    c.line[n] = '\0';
    return deliver_line(n);
}

int script_line(const char* text, std::size_t len)
{
    Channel& c = ch();
    before_line();
    if (c.line.size() < len + 2)
        c.line.resize(std::max<std::size_t>(256, len + 2));
    // Copying by length keeps zero bytes inside the text. The text must not lie in the channel's
    // own line buffer, which the resize above may have moved.
    std::memcpy(c.line.data(), text, len);
    c.line[len] = '\n';
    c.line[len + 1] = '\0';
    return deliver_line(len + 1);
}

long script_lines(const char* text, std::size_t len)
{
    Channel& c = ch();
    before_line();
    // Plain text needs no change per line, so the block goes out whole; from 32768 bytes on it
    // also skips the stream's buffer.
    if (c.port == 0 && c.scramble == Scramble::Plain)
        return (len >= kDirectWrite ? write_directly(text, len) : write_bytes(text, len)) ? static_cast<long>(len) : -1;
    long total = 0;
    const char* end = text + len;
    while (text < end) {
        const char* nl = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        const std::size_t n = static_cast<std::size_t>((nl ? nl : end) - text);
        const int r = script_line(text, n);
        // One failed line makes the total -1 for good, yet the remaining lines are still tried.
        // Otherwise lengths add up: "ab\nc\n" gives 3 + 2 = 5, and over a socket each line adds 0.
        total = r < 0 || total < 0 ? -1 : total + r;
        text += n + 1;
    }
    return total;
}

int open_script_output(const char* name)
{
    Channel& c = ch();
    if (std::strncmp(name, "socket:", 7) == 0) {
        const char* rest = name + 7;
        char* end = nullptr;
        // strtol reports overflow through errno but does not clear it on success, so an old value
        // would reject a good port.
        errno = 0;
        long port = std::strtol(rest, &end, 10);
        // end == rest means no digits at all, and a character left at end catches input such as
        // "80x".
        if (end == rest || *end != '\0' || errno != 0 || port < 1 || port > 65535) {
            std::fprintf(stderr, "brannik: \"%s\" is not a port number in 1..65535\n",
                         escape_bytes(rest).c_str());
            std::exit(1);
        }
        std::fprintf(stderr, "socketad: [%s](%d)\n", rest, static_cast<int>(port));
        drop_earlier_file();
        c.port = static_cast<int32_t>(port);
        c.opened = true;
        c.name = "socket:";
        c.stream = nullptr;
        c.own_stream = false;
        c.client = open_script_server(c.port);
        register_close();
        return 0;
    }
    if (*name == '\0') {
        drop_earlier_file();
        c.opened = true;
        c.name = "stdout";
        c.stream = stdout;
        c.own_stream = false;
        return 0;
    }
    // A second destination replaces the first.
    drop_earlier_file();
    std::string file = name;
    // The extension may stand anywhere: "part" becomes "part.prx", while "part.prx.old" stays as
    // it is.
    if (file.find(".prx") == std::string::npos)
        file += ".prx";
    c.opened = true;
    // Set before the attempt, so that a caller can name the file in its message when opening
    // fails.
    c.name = file;
    if (!open_script_file(file, c.file))
        return 1;
    c.stream = c.file.stream;
    // Set only after success; a file that could not be opened is never closed, committed or
    // discarded through the channel.
    c.own_stream = true;
    register_close();
    return 0;
}

int close_script_output()
{
    Channel& c = ch();
    // Only the first call reports the result; a repeated one, for example from the exit handler,
    // returns 0.
    if (c.closed)
        return 0;
    c.closed = true;
    int rc = c.write_failed ? 1 : 0;
    if (c.stream) {
        if (std::ferror(c.stream))
            rc = 1;
        if (c.own_stream) {
            if (close_script_file(c.file) != 0)
                rc = 1;
        } else if (std::fflush(c.stream) != 0) {
            // Standard output and attached streams belong to others, so they are flushed but stay
            // open.
            rc = 1;
        }
        c.stream = nullptr;
    } else if (c.port != 0) {
        if (c.client >= 0)
            ::close(c.client);
        if (c.listener >= 0)
            ::close(c.listener);
        c.client = c.listener = -1;
        if (c.client_gone)
            rc = 1;
    }
    return rc;
}

int commit_script_output()
{
    Channel& c = ch();
    return c.own_stream ? commit_script_file(c.file) : 0;
}

void discard_script_output()
{
    Channel& c = ch();
    if (c.own_stream) {
        // own_stream stays set, so this can run again at exit, or after a commit when
        // run_conversion ends; discard_script_file has to accept a file already dealt with.
        discard_script_file(c.file);
        c.stream = nullptr;
    }
}

void reset_script_output()
{
    Channel& c = ch();
    // With this cleared, the next line opens standard output unless another destination is chosen
    // first. A recorded write failure remains.
    c.opened = false;
    c.name.clear();
    c.stream = nullptr;
    c.own_stream = false;
    c.closed = false;
}

void reset_script_channel()
{
    Channel& c = ch();
    if (c.own_stream)
        discard_script_file(c.file);
    // Saved across the reset, or the next opening would register the exit handler a second time.
    bool registered = c.atexit_registered;
    c = Channel{};
    c.atexit_registered = registered;
}

void attach_script_stream(std::FILE* stream)
{
    Channel& c = ch();
    c.opened = true;
    c.name = "stream";
    c.stream = stream;
    c.own_stream = false;
    // deliver_line prefers the socket whenever a port is set, so it must be zero for the stream to
    // be used.
    c.port = 0;
    c.closed = false;
}

int set_finish_at_exit(int value) { return ch().finish_at_exit = value; }
int finish_at_exit() { return ch().finish_at_exit; }
const std::string& script_output_name() { return ch().name; }

std::string script_output_target()
{
    const Channel& c = ch();
    return c.own_stream && !c.file.temp.empty() ? c.file.target : std::string();
}
