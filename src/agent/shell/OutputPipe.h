#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace halvern {

// A pipe whose write end a child process inherits and whose read end a background thread of
// its own reads until the end of output. Chunks reach the current handler on that thread; an
// empty chunk means the end of output and is the last call. The read end is closed when the
// reader has stopped and the pipe object is gone.
class OutputPipe {
public:
    using Handler = std::function<void(const QByteArray &chunk)>;

    // Throws AgentToolError when the system refuses a pipe.
    static std::shared_ptr<OutputPipe> create();
    ~OutputPipe();
    OutputPipe(const OutputPipe &) = delete;
    OutputPipe &operator=(const OutputPipe &) = delete;

    // The end the child writes to (-1 once closed here).
    int writeFd() const { return m_writeFd; }
    // Closes this process's copy of the write end, so the end of output arrives when the last
    // child holding it closes it.
    void closeWriteEnd();

    // Starts the reader with `handler`; call once.
    void startReading(Handler handler);
    // Swaps the handler unless the end of output has already been delivered (then false).
    // Once this returns, the old handler is never called again.
    bool replaceHandler(Handler handler);
    // No further calls of any handler; later chunks are read and dropped.
    void removeHandler();
    // Ends the reader (without an end-of-output call) and lets the read end close.
    void stopReading();
    // True once the end of output was delivered or the reader stopped.
    bool hasEnded() const;

private:
    struct Reader;
    OutputPipe(int readFd, int writeFd, int wakeFd);
    std::shared_ptr<Reader> m_reader;
    int m_writeFd = -1;
};

} // namespace halvern
