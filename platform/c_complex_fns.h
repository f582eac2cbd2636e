// The C complex functions the math wrappers forward to, declared here:
// <complex.h> is not usable from C++.
#pragma once

extern "C" {
float _Complex ccosf(float _Complex);
double _Complex ccos(double _Complex);
float _Complex cexpf(float _Complex);
double _Complex cexp(double _Complex);
float _Complex clogf(float _Complex);
double _Complex clog(double _Complex);
float _Complex clog10f(float _Complex);
double _Complex clog10(double _Complex);
float _Complex csinf(float _Complex);
double _Complex csin(double _Complex);
float _Complex csqrtf(float _Complex);
double _Complex csqrt(double _Complex);
float _Complex ctanf(float _Complex);
double _Complex ctan(double _Complex);
float cabsf(float _Complex);
double cabs(double _Complex);
}
