/* The two entry points of the key-generation library of the outside protection system, as this program
   calls them. Shared by the loader and by the libraries the tests build; plain C so either side can be C. */
#ifndef QUORVANE_CODEGENAPI_H
#define QUORVANE_CODEGENAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* The expiry kinds a certificate can ask for; 0 hands no expiry over. */
enum CodeGenExpireKind
{
    CodeGenExpireNone = 0,
    CodeGenExpireDays = 1,   /* expireValue: days */
    CodeGenExpireDate = 2,   /* expireValue: the value MakeDate gave for the date */
    CodeGenExpireUses = 3,   /* expireValue: uses */
    CodeGenExpireVersion = 4 /* expireValue: the version in tenths (2.5 is 25) */
};

/* Makes a key. A value that is not handed over is 0 (numbers) or a null pointer (texts). The result is
   zero-terminated text owned by the library, valid until its next call; a null pointer means no key. */
typedef const char* (*CreateCode3Function)(int signatureLevel, const char* userName, const char* certificateKey,
                                           int hardwareLock, int expireKind, unsigned int expireValue,
                                           unsigned int copies, const char* otherInfo);

/* The library's value of a calendar date, for an expiry of kind CodeGenExpireDate. */
typedef unsigned int (*MakeDateFunction)(int year, int month, int day);

#define CODEGEN_CREATECODE3_NAME "CreateCode3"
#define CODEGEN_MAKEDATE_NAME "MakeDate"

#ifdef __cplusplus
}
#endif

#endif
