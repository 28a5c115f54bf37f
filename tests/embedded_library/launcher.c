/* Runs a program under a seccomp filter, for the EmbeddedLibrary tests:
     launcher no-memfd PROGRAM ARGS...
       memfd_create answers ENOSYS, as on a kernel without it, so the unit takes its folder.
     launcher no-seals ERRNO PROGRAM ARGS...
       fcntl(fd, F_ADD_SEALS, ...) answers ERRNO, as a sandbox's policy may.
     launcher no-getrandom PROGRAM ARGS...
       getrandom answers ENOSYS, as on a kernel before 3.17 or in a sandbox.
   The forms stack: PROGRAM may be the launcher again, and each filter adds to the last.
     launcher rewrite-before-seal REPLACEMENT PROGRAM ARGS...
       the first fcntl(fd, F_ADD_SEALS, ...) stops the program; this supervisor then rewrites
       that file through /proc/PID/fd/N with REPLACEMENT's bytes, as another process of the
       same user can, and lets the call go on. A seccomp user notification catches the call
       however it is made (a preloaded shim would miss a direct system call).
   Handles the x86-64 and i386 system calls (qemu-user makes the host's calls for the other
   targets). Exits with the program's status, or 125 when it cannot set things up. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define ADD_SEALS 1033

static int die(const char *what) {
  fprintf(stderr, "launcher: %s: %s\n", what, strerror(errno));
  return 125;
}

#define LOAD(field) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
#define JUMP_IF(k, t, f) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (k), (t), (f))
#define RETURN(v) BPF_STMT(BPF_RET | BPF_K, (v))

enum call { MEMFD_CREATE, GETRANDOM, ADD_SEALS_CALL };

/* memfd_create, getrandom or fcntl(..., F_ADD_SEALS, ...) answered with ACTION, on x86-64
   and i386; every other call allowed. */
static int install(enum call which, unsigned action, int flags) {
  /* The call's numbers on x86-64 and i386. */
  unsigned nr64 = which == GETRANDOM ? 318 : 319, nr32 = which == GETRANDOM ? 355 : 356;
  /* Jump offsets count from the next instruction. */
  struct sock_filter call_filter[] = {
    /* 0 */ LOAD(arch),
    /* 1 */ JUMP_IF(AUDIT_ARCH_X86_64, 0, 2),
    /* 2 */ LOAD(nr),
    /* 3 */ JUMP_IF(nr64, 3, 4),
    /* 4 */ JUMP_IF(AUDIT_ARCH_I386, 0, 3),
    /* 5 */ LOAD(nr),
    /* 6 */ JUMP_IF(nr32, 0, 1),
    /* 7 */ RETURN(action),
    /* 8 */ RETURN(SECCOMP_RET_ALLOW),
  };
  struct sock_filter seal_filter[] = {
    /* 0 */ LOAD(arch),
    /* 1 */ JUMP_IF(AUDIT_ARCH_X86_64, 0, 2),
    /* 2 */ LOAD(nr),
    /* 3 */ JUMP_IF(72, 4, 7),  /* fcntl on x86-64 */
    /* 4 */ JUMP_IF(AUDIT_ARCH_I386, 0, 6),
    /* 5 */ LOAD(nr),
    /* 6 */ JUMP_IF(55, 1, 0),  /* fcntl on i386 */
    /* 7 */ JUMP_IF(221, 0, 3),  /* fcntl64 */
    /* 8 */ LOAD(args[1]),  /* the command: its low half, on these little-endian machines */
    /* 9 */ JUMP_IF(ADD_SEALS, 0, 1),
    /* 10 */ RETURN(action),
    /* 11 */ RETURN(SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program;
  if (which != ADD_SEALS_CALL) {
    program.len = sizeof call_filter / sizeof call_filter[0];
    program.filter = call_filter;
  } else {
    program.len = sizeof seal_filter / sizeof seal_filter[0];
    program.filter = seal_filter;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) return -1;
  return (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

static int send_fd(int socket, int fd) {
  char data = 0;
  struct iovec iov = {&data, 1};
  char control[CMSG_SPACE(sizeof fd)];
  memset(control, 0, sizeof control);
  struct msghdr message = {0};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr *c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fd);
  memcpy(CMSG_DATA(c), &fd, sizeof fd);
  return sendmsg(socket, &message, 0) == 1 ? 0 : -1;
}

static int receive_fd(int socket) {
  char data;
  struct iovec iov = {&data, 1};
  char control[CMSG_SPACE(sizeof(int))];
  struct msghdr message = {0};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(socket, &message, 0) != 1) return -1;
  struct cmsghdr *c = CMSG_FIRSTHDR(&message);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

static int copy_into(const char *from, int to) {
  int in = open(from, O_RDONLY);
  if (in < 0) return -1;
  char buf[65536];
  ssize_t got;
  if (ftruncate(to, 0)) { close(in); return -1; }
  while ((got = read(in, buf, sizeof buf)) > 0)
    if (write(to, buf, (size_t)got) != got) { close(in); return -1; }
  close(in);
  return got < 0 ? -1 : 0;
}

/* Rewrites the file of each F_ADD_SEALS call, then lets the call go on. */
static int supervise(int listener, pid_t child, const char *replacement) {
  struct seccomp_notif_sizes sizes;
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes)) return die("notification sizes");
  struct seccomp_notif *request = calloc(1, sizes.seccomp_notif);
  struct seccomp_notif_resp *response = calloc(1, sizes.seccomp_notif_resp);
  int status = 0, rewritten = 0;
  for (;;) {
    struct pollfd p = {listener, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready > 0 && (p.revents & POLLIN)) {
      memset(request, 0, sizes.seccomp_notif);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) == 0) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/fd/%d", (int)request->pid, (int)request->data.args[0]);
        int fd = open(path, O_RDWR);
        if (fd >= 0 && copy_into(replacement, fd) == 0) rewritten++;
        else fprintf(stderr, "launcher: cannot rewrite %s: %s\n", path, strerror(errno));
        if (fd >= 0) close(fd);
        memset(response, 0, sizes.seccomp_notif_resp);
        response->id = request->id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
      }
    } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
      break;
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  if (waitpid(child, &status, 0) < 0 && errno != ECHILD) return die("waitpid");
  fprintf(stderr, "launcher: rewrote %d memory file(s) before their seal\n", rewritten);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv) {
  if (argc >= 3 && !strcmp(argv[1], "no-memfd")) {
    if (install(MEMFD_CREATE, SECCOMP_RET_ERRNO | ENOSYS, 0) != 0) return die("seccomp");
    execvp(argv[2], argv + 2);
    return die(argv[2]);
  }
  if (argc >= 3 && !strcmp(argv[1], "no-getrandom")) {
    if (install(GETRANDOM, SECCOMP_RET_ERRNO | ENOSYS, 0) != 0) return die("seccomp");
    execvp(argv[2], argv + 2);
    return die(argv[2]);
  }
  if (argc >= 4 && !strcmp(argv[1], "no-seals")) {
    unsigned code = (unsigned)atoi(argv[2]);
    if (install(ADD_SEALS_CALL, SECCOMP_RET_ERRNO | (code & SECCOMP_RET_DATA), 0) != 0) return die("seccomp");
    execvp(argv[3], argv + 3);
    return die(argv[3]);
  }
  if (argc >= 4 && !strcmp(argv[1], "rewrite-before-seal")) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair)) return die("socketpair");
    pid_t child = fork();
    if (child < 0) return die("fork");
    if (child == 0) {
      close(pair[0]);
      int listener = install(ADD_SEALS_CALL, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER);
      if (listener < 0 || send_fd(pair[1], listener)) _exit(die("seccomp listener"));
      close(listener);
      close(pair[1]);
      execvp(argv[3], argv + 3);
      _exit(die(argv[3]));
    }
    close(pair[1]);
    int listener = receive_fd(pair[0]);
    if (listener < 0) return die("receiving the listener");
    return supervise(listener, child, argv[2]);
  }
  fprintf(stderr, "usage: launcher no-memfd|no-getrandom PROGRAM ARGS... | no-seals ERRNO PROGRAM ARGS... |"
                  " rewrite-before-seal REPLACEMENT PROGRAM ARGS...\n");
  return 125;
}
