/*
 * Maps the scalar and handle types of the FMI C interface to plain C types, which fix the size and
 * layout of the values passed across it.
 */
#ifndef fmi2TypesPlatform_h
#define fmi2TypesPlatform_h

/* Platform types of the FMI 2.0 standard, "default" platform. */

#define fmi2TypesPlatform "default"

typedef void*           fmi2Component;
typedef void*           fmi2ComponentEnvironment;
typedef void*           fmi2FMUstate;
typedef unsigned int    fmi2ValueReference;
typedef double          fmi2Real;
typedef int             fmi2Integer;
/* Stored as an int, so arrays of it have int-sized elements, unlike arrays of C++ bool. */
typedef int             fmi2Boolean;
typedef char            fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char            fmi2Byte;

#define fmi2True  1
#define fmi2False 0

#endif /* fmi2TypesPlatform_h */
