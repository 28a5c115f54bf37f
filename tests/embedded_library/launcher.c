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
     launcher fail-call NAME K ERRNO PROGRAM ARGS...
       NAME is stat, fstat or statfs, which Free Pascal's units make as system calls of their
       own (no C library to preload): counting only the calls made between the program's
       marks (system call 4242 with 1, then with 0), the K-th of NAME answers ERRNO; K 0
       fails none. At the end it prints "launcher: fail-call counted NAME COUNT" for each.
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

/* fail-call's calls, as Free Pascal makes them: x86-64's, then i386's. */
#define MARK 4242
static const struct { const char *name; unsigned nr64, nr32; } counted[] = {
  {"stat", 4, 195}, {"fstat", 5, 197}, {"statfs", 137, 99}};
#define COUNTED (sizeof counted / sizeof counted[0])

/* Every counted call and the mark, on either machine, go to the supervisor. */
static int install_counting(void) {
  struct sock_filter filter[2 * (COUNTED + 1) + 7];
  unsigned n = 0, calls = COUNTED + 1;
  filter[n++] = (struct sock_filter)LOAD(arch);
  filter[n++] = (struct sock_filter)JUMP_IF(AUDIT_ARCH_X86_64, 0, calls + 1);
  filter[n++] = (struct sock_filter)LOAD(nr);
  for (unsigned i = 0; i < calls; i++) /* to the notification, past the rest and the i386 block */
    filter[n++] = (struct sock_filter)JUMP_IF(i < COUNTED ? counted[i].nr64 : MARK, calls - i + 2 + calls, 0);
  /* x86-64's other calls reach this too, and no call's number is i386's arch: allowed. */
  filter[n++] = (struct sock_filter)JUMP_IF(AUDIT_ARCH_I386, 0, calls + 1);
  filter[n++] = (struct sock_filter)LOAD(nr);
  for (unsigned i = 0; i < calls; i++)
    filter[n++] = (struct sock_filter)JUMP_IF(i < COUNTED ? counted[i].nr32 : MARK, calls - i, 0);
  filter[n++] = (struct sock_filter)RETURN(SECCOMP_RET_ALLOW);
  filter[n++] = (struct sock_filter)RETURN(SECCOMP_RET_USER_NOTIF);
  struct sock_fprog program = {(unsigned short)n, filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) return -1;
  return (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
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

/* Answers each notification with ANSWER until the child ends: its exit status, as the
   launcher's own, or 125. */
static int supervise(int listener, pid_t child,
                     void (*answer)(const struct seccomp_notif *, struct seccomp_notif_resp *)) {
  struct seccomp_notif_sizes sizes;
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes)) return die("notification sizes");
  struct seccomp_notif *request = calloc(1, sizes.seccomp_notif);
  struct seccomp_notif_resp *response = calloc(1, sizes.seccomp_notif_resp);
  int status = 0;
  for (;;) {
    struct pollfd p = {listener, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready > 0 && (p.revents & POLLIN)) {
      memset(request, 0, sizes.seccomp_notif);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) == 0) {
        memset(response, 0, sizes.seccomp_notif_resp);
        response->id = request->id;
        answer(request, response);
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
      }
    } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
      break;
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  free(request);
  free(response);
  if (waitpid(child, &status, 0) < 0 && errno != ECHILD) return die("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static const char *replacement;
static int rewritten;

/* Rewrites the file of each F_ADD_SEALS call, then lets the call go on. */
static void rewrite(const struct seccomp_notif *request, struct seccomp_notif_resp *response) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/fd/%d", (int)request->pid, (int)request->data.args[0]);
  int fd = open(path, O_RDWR);
  if (fd >= 0 && copy_into(replacement, fd) == 0) rewritten++;
  else fprintf(stderr, "launcher: cannot rewrite %s: %s\n", path, strerror(errno));
  if (fd >= 0) close(fd);
  response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
}

static const char *fail_name;
static long fail_k, counts[COUNTED];
static int fail_code, armed;

/* Answers the K-th counted call of NAME with ERRNO, lets the others go on, and takes the marks. */
static void count_call(const struct seccomp_notif *request, struct seccomp_notif_resp *response) {
  int nr = request->data.nr, x86_64 = request->data.arch == AUDIT_ARCH_X86_64;
  if (nr == MARK) {
    armed = request->data.args[0] != 0;
    return;
  }
  response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  for (size_t i = 0; i < COUNTED; i++)
    if (armed && nr == (int)(x86_64 ? counted[i].nr64 : counted[i].nr32) && ++counts[i] == fail_k &&
        !strcmp(fail_name, counted[i].name)) {
      response->flags = 0;
      response->error = -fail_code;
    }
}

/* PROGRAM in a child under a filter whose notifications this process gets: the seals'
   (rewrite-before-seal), or the counted calls' (fail-call). -1 when it cannot be set up. */
static pid_t start_supervised(int counting, char **program, int *listener) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair)) return die("socketpair"), -1;
  pid_t child = fork();
  if (child < 0) return die("fork"), -1;
  if (child == 0) {
    close(pair[0]);
    int fd = counting ? install_counting()
                      : install(ADD_SEALS_CALL, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER);
    if (fd < 0 || send_fd(pair[1], fd)) _exit(die("seccomp listener"));
    close(fd);
    close(pair[1]);
    execvp(program[0], program);
    _exit(die(program[0]));
  }
  close(pair[1]);
  *listener = receive_fd(pair[0]);
  close(pair[0]);
  if (*listener < 0) return die("receiving the listener"), -1;
  return child;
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
    int listener;
    pid_t child = start_supervised(0, argv + 3, &listener);
    if (child < 0) return 125;
    replacement = argv[2];
    int status = supervise(listener, child, rewrite);
    fprintf(stderr, "launcher: rewrote %d memory file(s) before their seal\n", rewritten);
    return status;
  }
  if (argc >= 6 && !strcmp(argv[1], "fail-call")) {
    int listener;
    pid_t child = start_supervised(1, argv + 5, &listener);
    if (child < 0) return 125;
    fail_name = argv[2];
    fail_k = atol(argv[3]);
    fail_code = atoi(argv[4]);
    int status = supervise(listener, child, count_call);
    for (size_t i = 0; i < COUNTED; i++) fprintf(stderr, "launcher: fail-call counted %s %ld\n", counted[i].name, counts[i]);
    return status;
  }
  fprintf(stderr, "usage: launcher no-memfd|no-getrandom PROGRAM ARGS... | no-seals ERRNO PROGRAM ARGS... |"
                  " rewrite-before-seal REPLACEMENT PROGRAM ARGS... | fail-call NAME K ERRNO PROGRAM ARGS...\n");
  return 125;
}
