// Visibility of the library's names.  Everything is compiled hidden; a name
// leaves libkestrinmt.so.5 only when it is marked KST_API *and* listed in
// exports.txt (the version script is generated from that list).
#pragma once

#define KST_API __attribute__((visibility("default")))
#define KST_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
#define KST_EXTERN_C_BEGIN extern "C" {
#define KST_EXTERN_C_END }
#else
#define KST_EXTERN_C_BEGIN
#define KST_EXTERN_C_END
#endif
