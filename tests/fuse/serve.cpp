#include "serve.hpp"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Threads the loop may start: more than any walk keeps requests in flight,
// so that the file system never caps them.
constexpr unsigned max_threads = 1000;

int Usage(const char *program) {
    std::fprintf(stderr, "%s: a mount point and libfuse's options expected\n", program);
    return 2;
}

int Loop(fuse_session *session) {
    // A wait in a request lasts as long as asked, not up to the default
    // 50 microseconds longer; the loop's threads take this from this one.
    prctl(PR_SET_TIMERSLACK, 1UL);
    fuse_loop_config *loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_clone_fd(loop, 1);
    fuse_loop_cfg_set_max_threads(loop, max_threads);
    int status = fuse_session_loop_mt(session, loop) == 0 ? 0 : 1;
    fuse_loop_cfg_destroy(loop);
    return status;
}

int Mount_And_Loop(fuse_args *args, const fuse_lowlevel_ops &ops) {
    fuse_cmdline_opts options{};
    if (fuse_parse_cmdline(args, &options) != 0 || options.mountpoint == nullptr) {
        std::free(options.mountpoint);
        return Usage(args->argv[0]);
    }
    int status = 1;
    fuse_session *session = fuse_session_new(args, &ops, sizeof ops, nullptr);
    if (session != nullptr && fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, options.mountpoint) == 0) {
            fuse_daemonize(options.foreground);
            status = Loop(session);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    if (session != nullptr) {
        fuse_session_destroy(session);
    }
    std::free(options.mountpoint);
    return status;
}

}  // namespace

int Serve(const char *program, int argc, char **argv, const fuse_lowlevel_ops &ops) {
    // libfuse adds to its arguments only where it has copied them.
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    bool copied = fuse_opt_add_arg(&args, program) == 0;
    for (int i = 0; i < argc; i++) {
        copied = copied && fuse_opt_add_arg(&args, argv[i]) == 0;
    }
    int status = copied && fuse_opt_add_arg(&args, "-oro") == 0 ? Mount_And_Loop(&args, ops) : 1;
    fuse_opt_free_args(&args);
    return status;
}
