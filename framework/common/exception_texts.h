/*
 * Holds the fixed message texts handed to the framework's exceptions, one constant per
 * invalid-argument, range, memory or state case.
 */
#pragma once

namespace zorCommon {

// Texts of the framework's exceptions; both "NULL." and "nil." endings are in use, each where it is.
inline constexpr const char* kRadioParameterNull = "The Radio parameter can not be NULL.";
inline constexpr const char* kRadioParameterNil = "The Radio parameter can not be nil.";
inline constexpr const char* kManagerParameterNull = "The Manager parameter can not be NULL.";
inline constexpr const char* kServiceParameterNull = "The Service parameter can not be NULL.";
inline constexpr const char* kServerParameterNull = "The Server parameter can not be NULL.";
inline constexpr const char* kConnectionParameterNil = "The Connection parameter can not be nil.";
// This and kSizeParameterZero report a zero value rather than a missing object.
inline constexpr const char* kAddressParameterZero = "The Address parameter can not be 0.";
inline constexpr const char* kDataParameterNil = "The Data parameter can not be nil.";
inline constexpr const char* kSizeParameterZero = "The Size parameter can not be 0.";
// Two distinct index texts, differing in wording and in the case of "index"; each stays as
// written.
inline constexpr const char* kIndexOutOfBounds = "The index is out of bounds.";
inline constexpr const char* kIndexOutOfRange = "The Index is out of range.";
inline constexpr const char* kOutOfSystemMemory = "Out of system memory.";
inline constexpr const char* kPropertyOnConnectedClient = "You can not change this property on connected client.";

}  // namespace zorCommon
