/* Stand-ins for the optional allocators (high-bandwidth memory and an
 * OpenMP run-time), preloaded into a test process: each records which
 * allocator gave a block and which one took it back. */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdlib.h>

/* These index the count arrays, and KINDS, being last, gives their length; a new kind goes before
   it. */
enum { HBW, KMP, SHARABLE, KMPC, KINDS };
enum { ROOM = 1024 };

struct standin_counts {
    int allocs[KINDS];
    int frees[KINDS];
    int mismatched;       /* freed by another allocator than the one that gave it */
    int last_alignment;
    int hbw_policy;
};
struct standin_counts standin_counts;

/* A null p marks a free slot. When all 1024 slots are taken, give still hands out the block but
   does not record it, so take counts its release without checking the kind. */
static struct {
    void *p;
    int kind;
} live[ROOM];

static void *give(int kind, size_t alignment, size_t size) {
    void *p = NULL;
    /* posix_memalign rejects alignments below the size of a pointer. last_alignment keeps the
       raised value: a request for 4 shows as 8 where pointers have 8 bytes. */
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    /* One byte is asked for in place of zero, so that an empty request still yields a block of its
       own to record. */
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return NULL;
    standin_counts.allocs[kind]++;
    standin_counts.last_alignment = (int)alignment;
    for (int i = 0; i < ROOM; ++i)
        if (!live[i].p) {
            live[i].p = p;
            live[i].kind = kind;
            break;
        }
    return p;
}

static void take(int kind, void *p) {
    if (!p) return;
    standin_counts.frees[kind]++;
    for (int i = 0; i < ROOM; ++i)
        if (live[i].p == p) {
            if (live[i].kind != kind) standin_counts.mismatched++;
            /* The slot is cleared before free, because the same address may be handed out again
               under another kind. */
            live[i].p = NULL;
            break;
        }
    free(p);
}

int hbw_check_available(void) { return 0; }
int hbw_posix_memalign(void **p, size_t alignment, size_t size) {
    *p = give(HBW, alignment, size);
    /* Whatever made give fail, the caller gets 12 and a null pointer. */
    return *p ? 0 : 12;
}
void hbw_free(void *p) { take(HBW, p); }
int hbw_set_policy(int mode) {
    standin_counts.hbw_policy = mode;
    return 0;
}

void *kmp_aligned_malloc(size_t size, size_t alignment) { return give(KMP, alignment, size); }
void kmp_free(void *p) { take(KMP, p); }
void *kmp_realloc(void *p, size_t size) { return realloc(p, size); }
/* This interface passes no alignment, so 16 is used and shows up in last_alignment. */
void *kmpc_sharable_malloc(size_t size) { return give(SHARABLE, 16, size); }
void kmpc_sharable_free(void *p) { take(SHARABLE, p); }
void *__kmpc_aligned_alloc(int gtid, size_t alignment, size_t size, void *allocator) {
    (void)gtid;
    (void)allocator;
    return give(KMPC, alignment, size);
}
void *__kmpc_alloc(int gtid, size_t size, void *allocator) {
    (void)gtid;
    (void)allocator;
    return give(KMPC, 16, size);
}
void __kmpc_free(int gtid, void *p, void *allocator) {
    (void)gtid;
    (void)allocator;
    take(KMPC, p);
}
int __kmpc_global_thread_num(void *location) {
    (void)location;
    return 0;
}
