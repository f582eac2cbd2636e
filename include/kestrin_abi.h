/* The calling convention between compiled code and the library: the item
 * descriptors of an I/O list (data-type codes and argument forms), the bits
 * of the 64-bit control word, the keyword codes and value codes of specifier
 * lists, and the format argument.  These numbers are what compiled programs
 * already pass; they are stable and never change meaning.  C and C++. */
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

/* A REAL(16) value passed or returned by value: IEEE binary128. */
#if defined(__SIZEOF_FLOAT128__)
__extension__ typedef __float128 kst_real16;
#else
typedef struct kst_real16 {
    uint64_t lo;
    uint64_t hi;
} kst_real16;
#endif

/* ---- I/O-list items: a 2-byte descriptor {data-type code, argument form}
 * over a parallel stream of 8-byte argument words. */
// Both bytes are read as signed; a type above IO_TYPE_MAX is rejected.
typedef struct io_item_desc {
    uint8_t type;
    uint8_t form;
} io_item_desc;

// Data-type codes.  Codes not named here are invalid.
enum {
    IO_TYPE_END = 1,           // end of the statement
    IO_TYPE_END_CALL = 2,      // end of this call's items; the statement stays open
    IO_TYPE_INT1 = 5,          // as the first item of an internal statement: ENCODE/DECODE buffer
    IO_TYPE_UINT1 = 6,
    IO_TYPE_INT2 = 7,
    IO_TYPE_UINT2 = 8,
    IO_TYPE_INT4 = 9,
    IO_TYPE_UINT4 = 10,
    IO_TYPE_INT8 = 11,
    IO_TYPE_UINT8 = 12,
    IO_TYPE_LOGICAL4 = 13,
    IO_TYPE_LOGICAL1 = 14,
    IO_TYPE_LOGICAL2 = 15,
    IO_TYPE_LOGICAL4B = 16,
    IO_TYPE_LOGICAL8 = 17,
    IO_TYPE_REAL4_VAXF = 25,
    IO_TYPE_REAL4 = 26,
    IO_TYPE_27 = 27,           // 27, 30, 41, 47, 49, 51: codes of the real range the item
    IO_TYPE_COMPLEX8 = 28,     //   decoder rejects, named for the rows the edit tables give them
    IO_TYPE_COMPLEX8B = 29,
    IO_TYPE_30 = 30,
    IO_TYPE_COMPLEX8_VAXF = 31,
    IO_TYPE_COMPLEX16 = 40,
    IO_TYPE_41 = 41,
    IO_TYPE_COMPLEX16_VAXD = 42,
    IO_TYPE_COMPLEX16_VAXG = 43,
    IO_TYPE_COMPLEX16B = 44,
    IO_TYPE_REAL8_VAXD = 45,
    IO_TYPE_REAL8_VAXG = 46,
    IO_TYPE_47 = 47,
    IO_TYPE_REAL8 = 48,
    IO_TYPE_49 = 49,
    IO_TYPE_REAL16 = 50,
    IO_TYPE_51 = 51,
    IO_TYPE_COMPLEX32 = 52,
    IO_TYPE_CHARACTER = 56,    // also the names of a namelist group
    IO_TYPE_NML_DT_OPEN = 60,  // '<': opener of a derived-type namelist entry
    IO_TYPE_NML_DT_CLOSE = 61, // '='
    IO_TYPE_62 = 62,           // length from the argument words
    IO_TYPE_UDIO = 63,         // derived-type object with a user-defined I/O procedure
    IO_TYPE_DT_BEGIN = 64,     // derived-type item, component entries follow
    IO_TYPE_DT_END = 65,       // end of the component entries
    IO_TYPE_DT_BEGIN_DT = 66,  // as 64, the type needs DT editing
    IO_TYPE_67 = 67,           // value-and-procedure entry
    IO_TYPE_NML_DT_OPEN2 = 68, // 'D'
    IO_TYPE_NML_DT_CLOSE2 = 69,// 'E'
    IO_TYPE_NO_DATA = 70,
    IO_TYPE_MAX = 70,
};

// Argument forms (io_item_form): which argument words follow the descriptor.
enum io_item_form {
    IO_FORM_VALUE = 1,         // the value inline (table's word count)
    IO_FORM_INVALID2 = 2,
    IO_FORM_ADDR = 3,          // address
    IO_FORM_LEN_ADDR = 4,      // length, address; element length = length
    IO_FORM_CONTIG = 5,        // byte length, address of a contiguous array or string
    IO_FORM_CONTIG_ELEM = 6,   // byte length, address, element length
    IO_FORM_SECTION = 7,       // rank, origin, address, rank x {lower, upper, stride}
    IO_FORM_SECTION_ELEM = 8,  // rank, origin, address, element length, triples
    IO_FORM_INVALID9 = 9,
    IO_FORM_ADDR2 = 10,        // address
    IO_FORM_PROC_ADDR = 11,    // procedure, address
    IO_FORM_PROC_DESC = 12,    // procedure, dope_vector address
    IO_FORM_MAX = 12,
};


// ---- unit numbers -----------------------------------------------------------------
// Unit numbers with a fixed use.  Compiled code passes the statements'
// own: -5 for an internal file, -4 to -1 for READ, ACCEPT, TYPE and PRINT
// without a unit.
enum {
    FOR_UNIT_INTERNAL_TOP = -6,   // an internal statement's block: its parent's in a child statement
    FOR_UNIT_INTERNAL = -5,       // an internal-file statement
    FOR_UNIT_READ = -4,           // READ without a unit
    FOR_UNIT_ACCEPT = -3,
    FOR_UNIT_TYPE = -2,
    FOR_UNIT_PRINT = -1,
    FOR_UNIT_STDERR = 0,          // preconnected to standard error
    FOR_UNIT_STDIN = 5,           // preconnected to standard input
    FOR_UNIT_STDOUT = 6,          // preconnected to standard output
    FOR_UNIT_FIRST_DIRECT = -6,   // -6..99 have slots of their own in the unit table
    FOR_UNIT_LAST_DIRECT = 99,
    FOR_UNIT_NEWUNIT_FIRST = -7,  // NEWUNIT numbers count down from here
};


// ---- control word -------------------------------------------------------------
// Bits 32..63 count only when IO_CTL_HIGH_VALID is set.
#define IO_CTL_BIT(n) (UINT64_C(1) << (n))
#define IO_CTL_ERR             IO_CTL_BIT(0)   // ERR= or IOSTAT=: errors are returned
#define IO_CTL_END             IO_CTL_BIT(1)   // END=
#define IO_CTL_FMT_TEXT        IO_CTL_BIT(3)   // format argument is text, not compiled
#define IO_CTL_DELETE_CURRENT  IO_CTL_BIT(4)   // DELETE without a record number
#define IO_CTL_NML_SPELLED     IO_CTL_BIT(5)   // namelist WRITE: names as spelled
#define IO_CTL_NML_QUERY_NAMES IO_CTL_BIT(6)   // namelist query: names only ('?')
#define IO_CTL_COMPAT          IO_CTL_BIT(7)   // compile option -> lub_b_flags_opt 0x01
#define IO_CTL_CONVERT_SHIFT   8               // bits 8-15: compile-time CONVERT column
#define IO_CTL_CONVERT_MASK    (UINT64_C(0xFF) << IO_CTL_CONVERT_SHIFT)
#define IO_CTL_CONVERT_UNSET   0xFF            // column value that, as 0, names no CONVERT
#define IO_CTL_BIG_ENDIAN      IO_CTL_BIT(16)
#define IO_CTL_NML_QUERY       IO_CTL_BIT(17)  // namelist WRITE answering a READ query
#define IO_CTL_STANDARD        IO_CTL_BIT(18)  // standard rules; PAD= honoured
#define IO_CTL_ADVANCE         IO_CTL_BIT(19)  // first item is the ADVANCE= value
#define IO_CTL_SIZE            IO_CTL_BIT(20)  // next item is the SIZE= variable
#define IO_CTL_EOR             IO_CTL_BIT(21)  // EOR=
#define IO_CTL_FMT_OPT22       IO_CTL_BIT(22)  // formatted: -> lub_b_flags_pad 0x20
#define IO_CTL_FMT_OPT23       IO_CTL_BIT(23)  // formatted: -> lub_b_flags_pad 0x40
#define IO_CTL_COERCE_TYPES    IO_CTL_BIT(24)  // formatted: -> lub_b_flags_pad 0x80
#define IO_CTL_RETURN_CVT_ERR  IO_CTL_BIT(25)  // output: -> lub_b_flags_rec 0x08
#define IO_CTL_NO_CHAR_BLANK   IO_CTL_BIT(26)  // compile option -> opt 0x08
#define IO_CTL_COMPAT2         IO_CTL_BIT(27)  // compile option -> opt 0x04|0x20, buf 0x08
#define IO_CTL_CMDLINE_NAMES   IO_CTL_BIT(28)  // compile option -> buf 0x04
#define IO_CTL_MSF_WIDTHS      IO_CTL_BIT(29)  // compile option -> opt 0x40|0x80
#define IO_CTL_LOGICAL_ONE     IO_CTL_BIT(30)  // compile option -> opt 0x10
#define IO_CTL_HIGH_VALID      IO_CTL_BIT(31)  // bits 32-63 are valid
#define IO_CTL_OPEN_BIT0       IO_CTL_BIT(32)  // implicit connection -> lub_b_flags_open 0x01
#define IO_CTL_BUFFERED_DEFAULT IO_CTL_BIT(33) // implicit connection -> buf 0x20
#define IO_CTL_OPEN_BIT1       IO_CTL_BIT(34)  // implicit connection -> lub_b_flags_open 0x02
#define IO_CTL_OPEN_BIT2       IO_CTL_BIT(35)  // implicit connection -> lub_b_flags_open 0x04
#define IO_CTL_SPEC_LIST       IO_CTL_BIT(36)  // a specifier list follows the fixed arguments
#define IO_CTL_STRICT_TYPING   IO_CTL_BIT(37)  // -> lub_b_overrides 0x40
#define IO_CTL_ONE_BLANK       IO_CTL_BIT(39)  // implicit connection -> lub_b_overrides 0x80
#define IO_CTL_FMT_OPT40       IO_CTL_BIT(40)  // format state block option
#define IO_CTL_BUFFER_STDOUT   IO_CTL_BIT(41)  // implicit connection -> rec2 0x08
#define IO_CTL_NO_WRAP_MARGIN  IO_CTL_BIT(42)  // implicit connection -> rec2 0x10
#define IO_CTL_CLOSE_REPORT    IO_CTL_BIT(43)  // CLOSE: report a unit that is not open
#define IO_CTL_LDIO_OPT44      IO_CTL_BIT(44)  // passed into list-directed/namelist edits
#define IO_CTL_UDIO_CHECK      IO_CTL_BIT(45)  // -> lub_b_flags_state 0x40
#define IO_CTL_BLANK_ENDS_WORD IO_CTL_BIT(46)  // -> lub_b_flags_state 0x80
#define IO_CTL_IOSTAT          IO_CTL_BIT(47)  // IOSTAT= -> lub_b_flags_iostat 0x10
#define IO_CTL_OPT48           IO_CTL_BIT(48)  // implicit connection -> iostat 0x20
#define IO_CTL_OPT49           IO_CTL_BIT(49)  // implicit connection -> iostat 0x40
#define IO_CTL_FMT_OPT50       IO_CTL_BIT(50)  // format state block option
// STOP and ERROR STOP read their own flag word by the same bits and these:
#define IO_CTL_STOP_MESSAGE    IO_CTL_BIT(27)  // the termination message is written
#define IO_CTL_STOP_IEEE_REPORT IO_CTL_BIT(38) // the IEEE exceptions raised are reported
// The low half alone, when the high half is not valid.
#define IO_CTL_LOW_HALF        UINT64_C(0xFFFFFFFF)

// ---- keyword codes -------------------------------------------------------------
// One byte per specifier; only 2..87 are valid.  OPEN, CLOSE, INQUIRE and the
// specifier lists of the other statements share them.
enum {
    FOR_KW_MIN = 2,
    FOR_KW_ACCESS = 2,
    FOR_KW_ASSOCIATEVARIABLE = 4,
    FOR_KW_ASSOCIATEVARIABLE2 = 5,
    FOR_KW_BLANK = 6,
    FOR_KW_CARRIAGECONTROL = 8,
    FOR_KW_DEFAULTFILE = 10,
    FOR_KW_DISPOSE = 12,           // CLOSE: STATUS= and DISPOSE=
    FOR_KW_FILE = 13,
    FOR_KW_FORM = 15,
    FOR_KW_ORGANIZATION = 18,
    FOR_KW_READONLY = 20,
    FOR_KW_RECL = 21,
    FOR_KW_RECORDTYPE = 23,
    FOR_KW_SHARED = 25,
    FOR_KW_STATUS = 26,
    FOR_KW_EXIST = 27,
    FOR_KW_NAMED = 29,
    FOR_KW_NEXTREC = 31,
    FOR_KW_NUMBER = 33,
    FOR_KW_OPENED = 35,
    FOR_KW_DIRECT = 37,
    FOR_KW_FORMATTED = 39,
    FOR_KW_KEYED = 41,
    FOR_KW_NAME = 43,
    FOR_KW_SEQUENTIAL = 45,
    FOR_KW_UNFORMATTED = 47,
    FOR_KW_MAXREC = 49,
    FOR_KW_BLOCKSIZE = 50,
    FOR_KW_BUFFERCOUNT = 51,
    FOR_KW_CONVERT = 52,
    FOR_KW_54 = 54,
    FOR_KW_55 = 55,
    FOR_KW_56 = 56,
    FOR_KW_USEROPEN = 57,
    FOR_KW_ACTION = 58,
    FOR_KW_DELIM = 59,
    FOR_KW_PAD = 60,
    FOR_KW_POSITION = 61,
    FOR_KW_READ = 62,
    FOR_KW_READWRITE = 63,
    FOR_KW_WRITE = 64,
    FOR_KW_RECL_BYTES = 65,
    FOR_KW_66 = 66,                // OPEN: stored only; INQUIRE: always false
    FOR_KW_MODE = 67,
    FOR_KW_SHARE = 68,
    FOR_KW_69 = 69,
    FOR_KW_BINARY = 70,            // INQUIRE: binary-form inquiry
    FOR_KW_BUFFERED = 71,
    FOR_KW_NOSHARED = 72,
    FOR_KW_DIRECTORY = 73,         // INQUIRE: directory path
    FOR_KW_FULLNAME = 74,          // INQUIRE: full file name
    FOR_KW_ASYNCHRONOUS = 75,
    FOR_KW_PENDING = 76,
    FOR_KW_ID = 77,
    FOR_KW_IOMSG = 78,
    FOR_KW_POS = 79,
    FOR_KW_STREAM = 80,
    FOR_KW_ROUND = 81,
    FOR_KW_DECIMAL = 82,
    FOR_KW_SIGN = 83,
    FOR_KW_ENCODING = 84,
    FOR_KW_SIZE = 85,
    FOR_KW_NEWUNIT = 86,
    FOR_KW_RECL2 = 87,             // INQUIRE: RECL= under its second code
    FOR_KW_MAX = 87,
};

// ---- value codes of the keyword tables (0 = not given) -------------------------
enum { FOR_ACCESS_SEQUENTIAL = 1, FOR_ACCESS_DIRECT = 2, FOR_ACCESS_APPEND = 3,
       FOR_ACCESS_KEYED = 4, FOR_ACCESS_STREAM = 5 };
enum { FOR_BLANK_ZERO = 1, FOR_BLANK_NULL = 2 };
enum { FOR_CARRIAGE_FORTRAN = 1, FOR_CARRIAGE_LIST = 2, FOR_CARRIAGE_NONE = 3 };
enum { FOR_DISPOSE_KEEP = 1, FOR_DISPOSE_DELETE = 2, FOR_DISPOSE_PRINT = 3, FOR_DISPOSE_SUBMIT = 4,
       FOR_DISPOSE_PRINT_DELETE = 5, FOR_DISPOSE_SUBMIT_DELETE = 6 };
enum { FOR_FORM_FORMATTED = 1, FOR_FORM_UNFORMATTED = 2, FOR_FORM_BINARY = 4 };
enum { FOR_ORGANIZATION_SEQUENTIAL = 1, FOR_ORGANIZATION_RELATIVE = 2, FOR_ORGANIZATION_INDEXED = 3 };
enum { FOR_RECORDTYPE_FIXED = 1, FOR_RECORDTYPE_VARIABLE = 2, FOR_RECORDTYPE_SEGMENTED = 3,
       FOR_RECORDTYPE_STREAM = 5, FOR_RECORDTYPE_STREAM_LF = 6, FOR_RECORDTYPE_STREAM_CR = 7,
       FOR_RECORDTYPE_STREAM_CRLF = 8 };
enum { FOR_STATUS_OLD = 1, FOR_STATUS_NEW = 2, FOR_STATUS_SCRATCH = 3, FOR_STATUS_UNKNOWN = 4,
       FOR_STATUS_REPLACE = 5 };
enum { FOR_CONVERT_BIG_ENDIAN = 1, FOR_CONVERT_LITTLE_ENDIAN = 2, FOR_CONVERT_VAXD = 3,
       FOR_CONVERT_VAXG = 4, FOR_CONVERT_IBM = 5, FOR_CONVERT_CRAY = 6, FOR_CONVERT_FDX = 7,
       FOR_CONVERT_FGX = 8, FOR_CONVERT_NATIVE = 9 };
enum { FOR_ACTION_READ = 1, FOR_ACTION_READWRITE = 2, FOR_ACTION_WRITE = 3 };
enum { FOR_DELIM_APOSTROPHE = 1, FOR_DELIM_NONE = 2, FOR_DELIM_QUOTE = 3 };
enum { FOR_PAD_NO = 1, FOR_PAD_YES = 2 };
enum { FOR_POSITION_APPEND = 1, FOR_POSITION_ASIS = 2, FOR_POSITION_REWIND = 3 };
enum { FOR_MODE_READ = 1, FOR_MODE_READWRITE = 2, FOR_MODE_WRITE = 3 };
enum { FOR_SHARE_COMPAT = 1, FOR_SHARE_DENYNONE = 2, FOR_SHARE_DENYRD = 3, FOR_SHARE_DENYRW = 4,
       FOR_SHARE_DENYWR = 5 };
enum { FOR_BUFFERED_NO = 1, FOR_BUFFERED_YES = 2 };
enum { FOR_ASYNCH_NO = 1, FOR_ASYNCH_YES = 2 };
enum { FOR_ROUND_UP = 1, FOR_ROUND_DOWN = 2, FOR_ROUND_ZERO = 3, FOR_ROUND_NEAREST = 4,
       FOR_ROUND_COMPATIBLE = 5, FOR_ROUND_PROCESSOR_DEFINED = 6 };
enum { FOR_DECIMAL_POINT = 1, FOR_DECIMAL_COMMA = 2 };
enum { FOR_SIGN_PROCESSOR_DEFINED = 1, FOR_SIGN_PLUS = 2, FOR_SIGN_SUPPRESS = 3 };
enum { FOR_ENCODING_DEFAULT = 1, FOR_ENCODING_UTF8 = 2 };

// ---- variable specifier list / keyword list ------------------------------------
// Descriptor entries are 4 bytes; the value words (8 bytes each) lie in a
// parallel stream.  A character value takes {length, address}; POS= one i64.
// The list ends with an entry of item type 1.  The data-transfer statements
// expect IOMSG, POS, BLANK, DECIMAL, DELIM, PAD, ROUND, SIGN in that order.
typedef struct io_spec_entry {
    uint8_t type;      // item data-type code (for_items.h)
    uint8_t form;      // argument form
    uint8_t keyword;   // FOR_KW_*
    uint8_t unused;
} io_spec_entry;

// Format text as compiled code passes it.
typedef struct fmt_text_desc {
    int64_t length;
    const char *text;
} fmt_text_desc;

KST_EXTERN_C_END
