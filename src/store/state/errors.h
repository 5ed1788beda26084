// The store's error codes. A failure is reported only through last_error.
// Codes that carry a DOS error are base + 10 x DOS error (the last digit names
// the place of failure); 8201 alone adds the DOS error without multiplying.
#pragma once

namespace dbv::store::err {

inline constexpr int kNone = 0;
// No memory for a long string's read buffer, or (from any entry point, set
// by Store::call) for anything the call needed: the operation is undone whole.
inline constexpr int kArrayReadMemory = 4001;
inline constexpr int kCreate = 5002;               // + 10 x DOS error
inline constexpr int kReopenCreated = 5003;        // + 10 x DOS error
inline constexpr int kWriteNewFile = 5005;         // + 10 x DOS error
inline constexpr int kNameNotCharacter = 5006;
inline constexpr int kOpen = 5007;                 // + 10 x DOS error
inline constexpr int kLockTimeout = 5201;
inline constexpr int kNewFileMemory = 5301;
inline constexpr int kPointerBit7 = 6201;
inline constexpr int kPointerTopBits = 6202;
inline constexpr int kPointerNotCharacter = 6203;
inline constexpr int kReplaceType21 = 6204;
inline constexpr int kCounterMismatch = 6207;
inline constexpr int kUnknownType = 6211;
inline constexpr int kFreeBlock = 6213;
inline constexpr int kBlockPastEnd = 6214;
inline constexpr int kNegativeLength = 6215;
inline constexpr int kBadTypeLetter = 6301;
inline constexpr int kNoStorableType = 6302;
inline constexpr int kRecordSignature = 6401;
inline constexpr int kRecordOutsideMemory = 6402;
inline constexpr int kReadTooLong = 6501;
inline constexpr int kBlockWrite = 7101;
inline constexpr int kStructureWrite = 7102;       // a node, header, free tag or commit was not written
inline constexpr int kFileTooLarge = 7103;         // a block or a new node would end beyond 2^31 - 1
inline constexpr int kStructureRead = 7202;        // a node or a block's neighbours could not be read
inline constexpr int kValueRead = 7201;           // + 10 x DOS error: reading a value's bytes failed
inline constexpr int kNoFileForReplace = 7301;
inline constexpr int kNoFile = 7307;
inline constexpr int kNoSuchArea = 7401;
inline constexpr int kSelectRange = 7402;
inline constexpr int kFilesWhileOpen = 7602;
inline constexpr int kBuffersWhileOpen = 7603;
inline constexpr int kFilesTooLarge = 7604;        // the tables' block would exceed 65535 bytes
inline constexpr int kBuffersTooLarge = 7605;
inline constexpr int kStartPastEnd = 7702;
inline constexpr int kNoFreeArea = 8001;
inline constexpr int kBadHeader = 8102;
inline constexpr int kFileOverLimit = 8111;        // the file is longer than 2^31 - 1 bytes
inline constexpr int kJournalUnapplied = 8112;     // a live journal holds what the file lacks, and cannot be applied
inline constexpr int kHeaderReread = 8201;         // + DOS error
inline constexpr int kNotReadable = 8301;
inline constexpr int kRecordWithoutAddress = 8401;
inline constexpr int kRecordTooLarge = 8402;       // a stored record does not fit its destination
inline constexpr int kMissingExtent = 9002;
inline constexpr int kTreeFull = 9003;             // a five-level tree's root would have to split

}  // namespace dbv::store::err
