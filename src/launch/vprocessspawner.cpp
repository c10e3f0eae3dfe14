// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Forks twice (or once, to wait) and executes an argument vector. Between fork() and execve()
// the child may only make async-signal-safe calls, so everything it needs is prepared before.
#include "vprocessspawner_p.h"

#include "vlocalizedstring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Finds a program, starts it in a new session and learns the outcome through two close-on-exec
// pipes. One brings the process id from the middle process, the other a ChildFailure when the
// program could not be executed; end of file there without data means that execve() succeeded. The
// parent has to close its own write ends before it reads, or it would never see that end of file.
// With wait there is no middle process: the first child becomes the program, and spawn() returns
// after it has ended.
const char *const domain = "vservice5";

// What the child reports through its status pipe when it cannot execute the program.
struct ChildFailure {
    // Two plain integers cross the pipe as raw bytes; the writer is a forked copy of the reader,
    // so both agree on the layout.
    int stage; // 0: changing directory, 1: executing, 2: forking the second time
    int error; // errno
};

void writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

// Reads until end of file or size bytes; returns the bytes read.
size_t readAll(int fd, void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

void closeFrom(int first, int keep)
{
    // Descriptors below first stay; keep is the status pipe, closed by execve() itself.
    if (keep >= first) {
        // Closes the stretch below keep, then goes on above it: with first 3 and keep 5,
        // descriptors 3 and 4 go, then all from 6. ENOSYS means the kernel lacks close_range(), so
        // they are closed one by one.
        if (keep > first && ::close_range(unsigned(first), unsigned(keep - 1), 0) != 0 && errno == ENOSYS) {
            for (int fd = first; fd < keep; ++fd)
                ::close(fd);
        }
        first = keep + 1;
    }
    if (::close_range(unsigned(first), ~0U, 0) == 0 || errno != ENOSYS)
        return;
    struct rlimit limit;
    const long max = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? long(limit.rlim_cur)
                                                                                                 : 65536;
    for (long fd = first; fd < max; ++fd)
        ::close(int(fd));
}

// The child's side, in the process that becomes the program. Only async-signal-safe calls.
[[noreturn]] void execChild(const char *program, char *const argv[], char *const envp[], const char *cwd, int statusFd)
{
    if (cwd && ::chdir(cwd) != 0) {
        // errno is stored before write() can change it. The child leaves with _exit(), because
        // exit() would run the exit handlers and flush the stdio buffers copied from the parent.
        const ChildFailure failure{0, errno};
        writeAll(statusFd, &failure, sizeof failure);
        ::_exit(127);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    // execve() resets caught signals by itself but leaves ignored ones ignored, so a SIGPIPE
    // ignored here would stay ignored in the program. The signal mask survives execve() too and is
    // cleared below.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &action, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and unused numbers
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // -1 is a valid niceness as well as the error result of getpriority(), so only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    if (::getpriority(PRIO_PROCESS, 0) != 0 && errno == 0)
        ::setpriority(PRIO_PROCESS, 0, 0); // lowering it needs privileges: then the program keeps ours
    closeFrom(3, statusFd);
    ::execve(program, argv, envp);
    const ChildFailure failure{1, errno};
    writeAll(statusFd, &failure, sizeof failure);
    ::_exit(127);
}

QString failureText(const ChildFailure &failure, const QString &program, const QString &cwd)
{
    // The message is built in the parent from the number sent, since strerror() and translation
    // are not async-signal-safe.
    const QString reason = QString::fromLocal8Bit(std::strerror(failure.error));
    switch (failure.stage) {
    case 0:
        return vi18nd(domain, "cannot change to the working directory %1: %2").subs(cwd).subs(reason).toString();
    case 1:
        return vi18nd(domain, "cannot execute %1: %2").subs(program).subs(reason).toString();
    default:
        return vi18nd(domain, "cannot start a process: %1").subs(reason).toString();
    }
}
} // namespace

QString VProcessSpawner::findProgram(const QString &name, const QStringList &environment)
{
    const auto executable = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (name.isEmpty())
        return QString();
    // A name with a slash is not searched in PATH. A relative one is resolved against this
    // process's current directory, not the request's working directory, which the child enters
    // later.
    if (name.contains(QLatin1Char('/')))
        return executable(name) ? QFileInfo(name).absoluteFilePath() : QString();
    QString path = qEnvironmentVariable("PATH");
    for (const QString &variable : environment) {
        if (variable.startsWith(QLatin1String("PATH=")))
            path = variable.mid(5);
    }
    const QStringList dirs = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QString candidate = dir + QLatin1Char('/') + name;
        // A relative PATH directory has to be made absolute here, because the child may change
        // directory before execve() uses the path.
        if (executable(candidate))
            return QDir::isAbsolutePath(candidate) ? candidate : QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

qint64 VProcessSpawner::spawn(const VSpawnRequest &request, QString *error, int *exitStatus)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return qint64(-1);
    };
    if (request.argv.isEmpty())
        return fail(vi18nd(domain, "there is no program to start").toString());
    const QString program = findProgram(request.argv.first(), request.environment);
    if (program.isEmpty())
        return fail(vi18nd(domain, "the program %1 is not found").subs(request.argv.first()).toString());

    // Everything the child touches is built here, before fork().
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray cwdBytes = QFile::encodeName(request.workingDirectory);
    // Owns the bytes that argv and envp point into, so it has to live until the child has called
    // execve().
    std::vector<QByteArray> storage;
    storage.reserve(size_t(request.argv.size() + request.environment.size()));
    std::vector<char *> argv;
    for (const QString &arg : request.argv) {
        storage.push_back(arg.toLocal8Bit());
        argv.push_back(storage.back().data());
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    // The program gets exactly these variables; nothing is added from this process, and an empty
    // list means an empty environment.
    for (const QString &variable : request.environment) {
        storage.push_back(variable.toLocal8Bit());
        envp.push_back(storage.back().data());
    }
    envp.push_back(nullptr);
    const char *cwd = cwdBytes.isEmpty() ? nullptr : cwdBytes.constData();

    int statusPipe[2];
    int pidPipe[2];
    // The flag is set as the pipe is created, so a program started meanwhile by another thread
    // cannot inherit a write end and hold back the end of file.
    if (::pipe2(statusPipe, O_CLOEXEC) != 0)
        return fail(failureText({2, errno}, program, request.workingDirectory));
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(statusPipe[0]);
        ::close(statusPipe[1]);
        return fail(failureText({2, saved}, program, request.workingDirectory));
    }

    const pid_t first = ::fork();
    if (first == 0) {
        ::close(statusPipe[0]);
        ::close(pidPipe[0]);
        ::setsid();
        if (!request.wait) {
            // The middle process ends at once; the program is then nobody's child but init's.
            const pid_t second = ::fork();
            if (second != 0) {
                // One value carries either result: a process id is positive, a failed fork is sent
                // as negative errno. An errno of 11 travels as -11, and the parent turns it back
                // into 11.
                const pid_t report = second > 0 ? second : -errno;
                writeAll(pidPipe[1], &report, sizeof report);
                ::_exit(0);
            }
        }
        ::close(pidPipe[1]);
        execChild(programBytes.constData(), argv.data(), envp.data(), cwd, statusPipe[1]);
    }
    const int forkError = errno;
    ::close(statusPipe[1]);
    ::close(pidPipe[1]);
    if (first < 0) {
        ::close(statusPipe[0]);
        ::close(pidPipe[0]);
        return fail(failureText({2, forkError}, program, request.workingDirectory));
    }

    pid_t pid = first;
    if (!request.wait) {
        pid_t reported = 0;
        const bool gotPid = readAll(pidPipe[0], &reported, sizeof reported) == sizeof reported;
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        // A short read means that the middle process ended without reporting, so there is no errno
        // to pass on and ECHILD stands in.
        if (!gotPid || reported < 0) {
            ::close(statusPipe[0]);
            ::close(pidPipe[0]);
            return fail(failureText({2, gotPid ? int(-reported) : ECHILD}, program, request.workingDirectory));
        }
        pid = reported;
    }
    ::close(pidPipe[0]);

    // The pipe closes when execve() succeeds; a failure report comes before that.
    ChildFailure failure{0, 0};
    const bool failed = readAll(statusPipe[0], &failure, sizeof failure) == sizeof failure;
    ::close(statusPipe[0]);
    // The child is reaped even after a failure report, so *exitStatus is then 127 while the result
    // is -1. A program ended by a signal gives -1 as its status.
    if (request.wait) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (exitStatus)
            *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (failed)
        return fail(failureText(failure, program, request.workingDirectory));
    return pid;
}
