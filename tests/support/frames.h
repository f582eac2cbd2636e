// Frames for traceback tests: a function built without debugging
// information, so that a listing shows it by name and offset only.
#pragma once

extern "C" void kst_frames_nodebug_call(void (*body)());
