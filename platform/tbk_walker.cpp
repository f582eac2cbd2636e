// The stack walker, on elfutils' libdwfl: the modules of the process from
// /proc/self/maps, each frame unwound with the modules' call-frame
// information, named from their symbol tables and placed in the source
// through their line tables when they have debugging information.  libdw is
// loaded at the first walk: a program that never shows a traceback does not
// load it, and one on a system without it still gets the faulting address.
#include "platform/tbk_walker.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The functions of libdw the walk calls, found when it first runs.
#define KST_DW_FUNCTIONS(X)                                                                                  \
    X(dwfl_begin)                                                                                   \
    X(dwfl_end)                                                                                     \
    X(dwfl_report_begin)                                                                            \
    X(dwfl_report_end)                                                                              \
    X(dwfl_linux_proc_report)                                                                       \
    X(dwfl_linux_proc_find_elf)                                                                     \
    X(dwfl_attach_state)                                                                            \
    X(dwfl_getthread_frames)                                                                        \
    X(dwfl_frame_pc)                                                                                \
    X(dwfl_thread_state_registers)                                                                  \
    X(dwfl_thread_state_register_pc)                                                                \
    X(dwfl_addrmodule)                                                                              \
    X(dwfl_module_info)                                                                             \
    X(dwfl_module_addrinfo)                                                                         \
    X(dwfl_module_getsrc)                                                                           \
    X(dwfl_lineinfo)                                                                                \
    X(dwfl_module_nextcu)                                                                           \
    X(dwarf_haspc)                                                                                  \
    X(dwarf_getsrc_die)                                                                             \
    X(dwarf_linesrc)                                                                                \
    X(dwarf_lineno)                                                                                 \
    X(dwarf_linecol)

struct Dw {
#define KST_DW_POINTER(name) decltype(&::name) name = nullptr;
    KST_DW_FUNCTIONS(KST_DW_POINTER)
#undef KST_DW_POINTER
};
Dw dw;
int dw_state = 0;  // 0 not tried, 1 loaded, -1 not there (walks are serialised by the caller)

bool load_dw() {
    if (dw_state != 0) return dw_state > 0;
    dw_state = -1;
    void *h = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    Dw found;
#define KST_DW_FIND(name)                                                   \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name));     \
    if (!found.name) return false;
    KST_DW_FUNCTIONS(KST_DW_FIND)
#undef KST_DW_FIND
    dw = found;
    dw_state = 1;
    return true;
}

constexpr int kMaxFrames = 256;
constexpr int kDwarfRegs = 17;  // rax..r15 in DWARF order, then the return address

struct Walk {
    Dwarf_Word regs[kDwarfRegs];
    Dwarf_Addr pc;
    Dwfl *dwfl;
    char *out;
    size_t used, room;
    bool terse;
    int skip;
    int frame;
    int shown;
};

void put(Walk &w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(Walk &w, const char *fmt, ...) {
    if (w.used + 1 >= w.room) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(w.out + w.used, w.room - w.used, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    w.used += static_cast<size_t>(n);
    if (w.used >= w.room) w.used = w.room - 1;
}

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool read_word(Dwarf_Addr addr, Dwarf_Word *result) {
    iovec local{result, sizeof *result};
    iovec remote{reinterpret_cast<void *>(addr), sizeof *result};
    int saved = errno;
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
        // Not allowed here: the stack words are read directly.
        std::memcpy(result, reinterpret_cast<const void *>(addr), sizeof *result);
        n = sizeof *result;
    }
    errno = saved;
    return n == static_cast<ssize_t>(sizeof *result);
}

pid_t next_thread(Dwfl *, void *arg, void **thread_argp) {
    if (*thread_argp != nullptr) return 0;
    *thread_argp = arg;
    return getpid();
}

bool memory_read(Dwfl *, Dwarf_Addr addr, Dwarf_Word *result, void *) { return read_word(addr, result); }

bool set_initial_registers(Dwfl_Thread *thread, void *arg) {
    Walk *w = static_cast<Walk *>(arg);
    dw.dwfl_thread_state_register_pc(thread, w->pc);
    return dw.dwfl_thread_state_registers(thread, 0, kDwarfRegs, w->regs);
}

const Dwfl_Thread_Callbacks thread_callbacks = {next_thread, nullptr, memory_read, set_initial_registers,
                                                 nullptr, nullptr};

// Debugging information is taken from the modules' own files only: a search
// of the system's separate debugging files costs tens of milliseconds a
// traceback, for the lines of the system's libraries.
int own_file_only(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *, const char *, GElf_Word, char **) {
    return -1;
}

char *debuginfo_path = nullptr;
Dwfl_Callbacks module_callbacks = {nullptr, own_file_only, nullptr, &debuginfo_path};

void line_for(Walk &w, Dwarf_Addr pc, bool activation) {
    const Dwarf_Addr at = activation ? pc : pc - 1;  // inside the call, not after it
    Dwfl_Module *mod = dw.dwfl_addrmodule(w.dwfl, at);
    const char *module = nullptr;
    if (mod) {
        const char *mainfile = nullptr;
        const char *name = dw.dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, &mainfile, nullptr);
        module = mainfile ? mainfile : name;
    }
    if (!module || !*module) module = "??";
    const char *symbol = nullptr;
    GElf_Off offset = 0;
    GElf_Sym sym;
    if (mod) symbol = dw.dwfl_module_addrinfo(mod, at, &offset, &sym, nullptr, nullptr, nullptr);
    char *demangled = nullptr;
    if (symbol && symbol[0] == '_' && symbol[1] == 'Z') {
        int status = 0;
        demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
        if (status != 0) demangled = nullptr;
    }
    const char *shown = demangled ? demangled : symbol;
    const char *file = nullptr;
    int line = 0, column = 0;
    if (mod) {
        if (Dwfl_Line *l = dw.dwfl_module_getsrc(mod, at)) {
            file = dw.dwfl_lineinfo(l, nullptr, &line, &column, nullptr, nullptr);
        } else {
            // Without an address-range table (some compilers leave it out)
            // the unit that holds the address is looked for unit by unit.
            Dwarf_Addr bias = 0;
            for (Dwarf_Die *cu = dw.dwfl_module_nextcu(mod, nullptr, &bias); cu && !file;
                 cu = dw.dwfl_module_nextcu(mod, cu, &bias)) {
                if (dw.dwarf_haspc(cu, at - bias) <= 0) continue;
                if (Dwarf_Line *dl = dw.dwarf_getsrc_die(cu, at - bias)) {
                    file = dw.dwarf_linesrc(dl, nullptr, nullptr);
                    dw.dwarf_lineno(dl, &line);
                    dw.dwarf_linecol(dl, &column);
                }
                break;
            }
        }
    }
    const unsigned long off = static_cast<unsigned long>(offset + (pc - at));
    if (w.terse) {
        put(w, " #%-3d %-22s ", w.shown, base_name(module));
        if (shown) put(w, "%s+0x%lx", shown, off);
        else put(w, "??");
        if (file) put(w, "  %s:%d", base_name(file), line);
    } else {
        put(w, " #%-3d 0x%016lx  %s  ", w.shown, static_cast<unsigned long>(pc), module);
        if (shown) put(w, "%s+0x%lx", shown, off);
        else put(w, "??");
        if (file) put(w, "  %s:%d:%d", file, line, column);
    }
    put(w, "\n");
    std::free(demangled);
}

int on_frame(Dwfl_Frame *state, void *arg) {
    Walk &w = *static_cast<Walk *>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dw.dwfl_frame_pc(state, &pc, &activation) || pc == 0) return DWARF_CB_ABORT;
    if (w.frame++ < w.skip) return DWARF_CB_OK;
    if (w.shown >= kMaxFrames || w.used + 1 >= w.room) {
        put(w, " ...\n");
        return DWARF_CB_ABORT;
    }
    line_for(w, pc, activation);
    ++w.shown;
    return DWARF_CB_OK;
}

void registers_from(Walk &w, const mcontext_t &m) {
    const greg_t *g = m.gregs;
    const greg_t order[kDwarfRegs - 1] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                                          REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < kDwarfRegs - 1; ++i) w.regs[i] = static_cast<Dwarf_Word>(g[order[i]]);
    w.pc = static_cast<Dwarf_Addr>(g[REG_RIP]);
    w.regs[kDwarfRegs - 1] = w.pc;
}

__attribute__((noinline)) void walk(Walk &w) {
    if (!load_dw()) {
        put(w, " #0   0x%016lx\n", static_cast<unsigned long>(w.pc));
        return;
    }
    module_callbacks.find_elf = dw.dwfl_linux_proc_find_elf;
    w.dwfl = dw.dwfl_begin(&module_callbacks);
    if (!w.dwfl) return;
    dw.dwfl_report_begin(w.dwfl);
    const pid_t pid = getpid();
    if (dw.dwfl_linux_proc_report(w.dwfl, pid) == 0 && dw.dwfl_report_end(w.dwfl, nullptr, nullptr) == 0 &&
        dw.dwfl_attach_state(w.dwfl, nullptr, pid, &thread_callbacks, &w)) {
        dw.dwfl_getthread_frames(w.dwfl, pid, on_frame, &w);
    }
    if (w.shown == 0) {
        // No unwinding: at least the place itself.
        line_for(w, w.pc, true);
    }
    dw.dwfl_end(w.dwfl);
}

// The line tables want more stack than a signal stack has, and after a stack
// overflow the thread's own stack has none left: the walk gets a stack of its
// own.  The switch is a plain call with the stack pointer moved (no context
// switch the C library or a sanitizer would have to follow).
constexpr size_t kWalkStack = size_t{1} << 20, kGuard = 4096;

struct OnStack {
    void (*fn)(void *);
    void *arg;
    void *top;
};

__attribute__((noinline)) void call_on_stack(OnStack *c) {
    asm volatile(
        "mov %%rsp, %%rbx\n\t"
        "mov 16(%0), %%rsp\n\t"
        "mov 8(%0), %%rdi\n\t"
        "call *(%0)\n\t"
        "mov %%rbx, %%rsp"
        :
        : "r"(c)
        : "rbx", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1",
          "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
          "xmm14", "xmm15");
}

void walk_entry(void *w) { walk(*static_cast<Walk *>(w)); }

void walk_on_own_stack(Walk &w) {
    void *mem = mmap(nullptr, kWalkStack + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
    if (mem == MAP_FAILED) {
        walk(w);
        return;
    }
    mprotect(mem, kGuard, PROT_NONE);
    OnStack c{walk_entry, &w, static_cast<char *>(mem) + kGuard + kWalkStack};  // 16-byte aligned top
    call_on_stack(&c);
    munmap(mem, kWalkStack + kGuard);
}

}  // namespace

extern "C" __attribute__((noinline)) int tbk_string_stack_signal_impl(void *mctx, char *out, int room, int terse,
                                                                     int skip, int) {
    if (!out || room <= 0) return 0;
    out[0] = 0;
    Walk w{};
    w.out = out;
    w.room = static_cast<size_t>(room);
    w.terse = terse != 0;
    if (mctx) {
        registers_from(w, *static_cast<const mcontext_t *>(mctx));
        w.skip = 0;
    } else {
        // The own stack, from here: this frame is the walker's, not the caller's.
        ucontext_t here;
        getcontext(&here);
        registers_from(w, here.uc_mcontext);
        w.skip = 1 + (skip > 0 ? skip : 0);
    }
    put(w, w.terse ? "Stack trace:\n" : "Stack trace (frame, address, module, routine, source):\n");
    walk_on_own_stack(w);
    out[w.used] = 0;
    return 0;
}
