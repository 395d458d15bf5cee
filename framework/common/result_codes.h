/*
 * Defines the int32 result codes that framework calls return, as inline constexpr constants, so
 * every translation unit that includes this header shares one definition of each. Every nonzero
 * value is positive and well below the int32 limit. The area of a code can be read as code &
 * ~0xFFF, so 0x5101B gives 0x51000 and 0x30004 gives 0x30000. Within a block values rise but leave
 * holes, and one value carries two names, so a name does not map to a unique number.
 */
#pragma once

#include <cstdint>

// Result codes of every framework operation: 0 is success, the rest grouped by area in blocks
// of 0x1000. Drivers translate their native errors into these.

inline constexpr std::int32_t ZOR_ERR_SUCCESS = 0x00000;

// The 0x10000 block holds argument and allocation failures, with names not tied to any one area.
inline constexpr std::int32_t ZOR_ERR_INVALID_ARGUMENT = 0x10000;
inline constexpr std::int32_t ZOR_ERR_OUT_OF_MEMORY = 0x10001;

// The 0x11000 block covers receiver calls. ZOR_ERR_RECEIVER_NOT_OPENED and
// ZOR_ERR_RECEIVER_NOT_OPENED_POST are distinct values, so a caller testing for a receiver that is
// not open must compare against both.
inline constexpr std::int32_t ZOR_ERR_RECEIVER_NOT_OPENED = 0x11000;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_ALREADY_OPENED = 0x11001;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_NOT_OPENED_POST = 0x11002;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_POST = 0x11003;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_WINDOW_MESSAGE = 0x11004;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_WINDOW = 0x11005;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_THREAD = 0x11006;
// 0x11007 carries no name here: the block jumps from 0x11006 to 0x11008, so code that steps
// through values one by one meets an unnamed one.
inline constexpr std::int32_t ZOR_ERR_RECEIVER_STOP_EVENT = 0x11008;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_MODE = 0x11009;

// The 0x12000 block mixes receiver registration and broadcaster codes; its values stop at 0x12008
// and resume at 0x1200D.
inline constexpr std::int32_t ZOR_ERR_RECEIVER_ALREADY_REGISTERED = 0x12000;
inline constexpr std::int32_t ZOR_ERR_RECEIVER_NOT_REGISTERED = 0x12001;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_START_EVENT = 0x12002;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_THREAD = 0x12003;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_WINDOW = 0x12004;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_NOTIFICATION = 0x12005;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_MUTEX = 0x12006;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_NOT_CREATED = 0x12007;
inline constexpr std::int32_t ZOR_ERR_BROADCASTER_COUNT = 0x12008;
// Named for receivers yet valued inside the 0x12000 block, so an area test by block puts it with
// the broadcaster codes, not with the 0x11000 receiver codes.
inline constexpr std::int32_t ZOR_ERR_RECEIVER_ID_UNKNOWN = 0x1200D;

// The sole code of the 0x17000 block.
inline constexpr std::int32_t ZOR_ERR_CFGMGR_NOT_LOADED = 0x17000;

// The 0x30000 block covers connections and accepts; every value from 0x30000 through 0x3000B is
// taken, and one of them carries two names.
inline constexpr std::int32_t ZOR_ERR_CONNECTION_ACTIVE = 0x30000;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_NOT_ACTIVE = 0x30001;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_EVENT1 = 0x30002;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_EVENT2 = 0x30003;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_THREAD = 0x30004;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_CLOSED = 0x30005;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_TERMINATED = 0x30006;
// ZOR_ERR_ACCEPT_EVENT and ZOR_ERR_CONNECTION_EVENT3 are both 0x30007, so a switch cannot list
// both as case labels, and a result of 0x30007 alone cannot tell which of the two events failed.
inline constexpr std::int32_t ZOR_ERR_ACCEPT_EVENT = 0x30007;
// The started event of an accepted link; the same number as the accept event.
inline constexpr std::int32_t ZOR_ERR_CONNECTION_EVENT3 = ZOR_ERR_ACCEPT_EVENT;
// Numbering carries on straight from 0x30007, so the alias above takes no value of its own.
inline constexpr std::int32_t ZOR_ERR_CONNECTION_BROKEN = 0x30008;
inline constexpr std::int32_t ZOR_ERR_WAIT_FAILED = 0x30009;
inline constexpr std::int32_t ZOR_ERR_ACCEPT_EXCEPTION = 0x3000A;
inline constexpr std::int32_t ZOR_ERR_ACCEPT_NO_CLIENT = 0x3000B;

// The 0x50000 block is the largest, with manager, radio, discovery, pairing and network codes; it
// runs, with gaps, up to 0x500A9.
inline constexpr std::int32_t ZOR_ERR_MANAGER_NOT_OPENED = 0x50000;
inline constexpr std::int32_t ZOR_ERR_MANAGER_ALREADY_OPENED = 0x50001;
inline constexpr std::int32_t ZOR_ERR_MANAGER_MUTEX = 0x50002;
inline constexpr std::int32_t ZOR_ERR_MANAGER_EXISTS = 0x50003;
inline constexpr std::int32_t ZOR_ERR_RADIO_NOT_OPENED = 0x50004;
inline constexpr std::int32_t ZOR_ERR_RADIO_NOT_AVAILABLE = 0x50005;
inline constexpr std::int32_t ZOR_ERR_API_NOT_LOADED = 0x50006;
inline constexpr std::int32_t ZOR_ERR_API_NOT_FOUND = 0x50008;
inline constexpr std::int32_t ZOR_ERR_RADIO_ALREADY_OPENED = 0x5000B;
inline constexpr std::int32_t ZOR_ERR_RADIO_NOT_OPENED_CLOSE = 0x5000C;
inline constexpr std::int32_t ZOR_ERR_RADIO_CLOSING = 0x5000D;
inline constexpr std::int32_t ZOR_ERR_RADIO_MUTEX = 0x5000E;
inline constexpr std::int32_t ZOR_ERR_RADIO_EXISTS = 0x5000F;
inline constexpr std::int32_t ZOR_ERR_RADIO_REMOVED = 0x50010;
inline constexpr std::int32_t ZOR_ERR_NOT_SUPPORTED = 0x50014;
inline constexpr std::int32_t ZOR_ERR_UNEXPECTED = 0x50015;
inline constexpr std::int32_t ZOR_ERR_NETWORK_UNREACHABLE = 0x50016;
inline constexpr std::int32_t ZOR_ERR_DISCOVERY_RUNNING = 0x5001C;
inline constexpr std::int32_t ZOR_ERR_DISCOVERY_ABORTED = 0x5001E;
inline constexpr std::int32_t ZOR_ERR_PAIRING_CANCELLED = 0x5001F;
// A general timeout in the 0x50000 block; ZOR_ERR_CONNECTION_TIMEOUT at 0x51013 and the two
// discovery timeout codes are separate values, so a test for any timeout must compare against
// each.
inline constexpr std::int32_t ZOR_ERR_TIMEOUT = 0x50020;
inline constexpr std::int32_t ZOR_ERR_PAIRING_IN_PROGRESS = 0x50025;
inline constexpr std::int32_t ZOR_ERR_NO_MORE_ITEMS = 0x50027;
inline constexpr std::int32_t ZOR_ERR_NOT_FOUND = 0x50028;
inline constexpr std::int32_t ZOR_ERR_ACCESS_DENIED = 0x50029;
inline constexpr std::int32_t ZOR_ERR_NOT_AUTHENTICATED = 0x5002A;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_REFUSED = 0x5002B;
inline constexpr std::int32_t ZOR_ERR_ALREADY_CONNECTED = 0x50030;
inline constexpr std::int32_t ZOR_ERR_SHUTDOWN = 0x50032;
inline constexpr std::int32_t ZOR_ERR_WRONG_DEVICE_TYPE = 0x50033;
inline constexpr std::int32_t ZOR_ERR_ADDRESS_IN_USE = 0x50034;
inline constexpr std::int32_t ZOR_ERR_ADDRESS_NOT_AVAILABLE = 0x50035;
inline constexpr std::int32_t ZOR_ERR_SERVICE_NOT_FOUND = 0x50036;
inline constexpr std::int32_t ZOR_ERR_CONNECTION_RESET = 0x50040;
inline constexpr std::int32_t ZOR_ERR_HOST_DOWN = 0x50041;
inline constexpr std::int32_t ZOR_ERR_DISCONNECTED = 0x50042;
inline constexpr std::int32_t ZOR_ERR_FEATURE_NOT_SUPPORTED = 0x5007C;
inline constexpr std::int32_t ZOR_ERR_RADIO_RECEIVER_NOT_OPENED = 0x5007D;
inline constexpr std::int32_t ZOR_ERR_NO_SYSTEM_RESOURCES = 0x50080;
inline constexpr std::int32_t ZOR_ERR_DEVICE_NOT_CONNECTED = 0x5008B;
inline constexpr std::int32_t ZOR_ERR_ADMIN_REQUIRED = 0x5008F;
inline constexpr std::int32_t ZOR_ERR_DISCOVERY_TIMEOUT_TOO_LONG = 0x50090;
inline constexpr std::int32_t ZOR_ERR_DISCOVERY_TIMEOUT_TOO_SHORT = 0x50091;
// ZOR_ERR_GENERAL_FAILURE and ZOR_ERR_UNEXPECTED at 0x50015 are different values in the same
// block.
inline constexpr std::int32_t ZOR_ERR_GENERAL_FAILURE = 0x500A7;
inline constexpr std::int32_t ZOR_ERR_AUTHENTICATION_NOT_STARTED = 0x500A9;

// The 0x51000 block holds ATT, GATT and SMP codes along with link, advertising and pairing codes;
// names with different prefixes share the block, so the prefix, not the block, tells them apart.
inline constexpr std::int32_t ZOR_ERR_ATT_INVALID_HANDLE = 0x51000;
inline constexpr std::int32_t ZOR_ERR_ATT_READ_NOT_PERMITTED = 0x51001;
inline constexpr std::int32_t ZOR_ERR_GATT_WRITE_NOT_PERMITTED = 0x51002;
inline constexpr std::int32_t ZOR_ERR_ATT_INVALID_PDU = 0x51003;
inline constexpr std::int32_t ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION = 0x51004;
inline constexpr std::int32_t ZOR_ERR_GATT_REQUEST_NOT_SUPPORTED = 0x51005;
inline constexpr std::int32_t ZOR_ERR_ATT_INVALID_OFFSET = 0x51006;
inline constexpr std::int32_t ZOR_ERR_ATT_INSUFFICIENT_AUTHORIZATION = 0x51007;
inline constexpr std::int32_t ZOR_ERR_ATT_PREPARE_QUEUE_FULL = 0x51008;
inline constexpr std::int32_t ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND = 0x51009;
inline constexpr std::int32_t ZOR_ERR_ATT_ATTRIBUTE_NOT_LONG = 0x5100A;
inline constexpr std::int32_t ZOR_ERR_ATT_INSUFFICIENT_KEY_SIZE = 0x5100B;
inline constexpr std::int32_t ZOR_ERR_ATT_INVALID_VALUE_LENGTH = 0x5100C;
inline constexpr std::int32_t ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION = 0x5100D;
inline constexpr std::int32_t ZOR_ERR_ATT_UNSUPPORTED_GROUP_TYPE = 0x5100E;
inline constexpr std::int32_t ZOR_ERR_ATT_INSUFFICIENT_RESOURCES = 0x5100F;
inline constexpr std::int32_t ZOR_ERR_SMP_CONFIRM_VALUE_FAILED = 0x51010;
// A connection code in the 0x51000 block rather than the 0x30000 connection block, so a block test
// for 0x30000 does not catch it.
inline constexpr std::int32_t ZOR_ERR_CONNECTION_TIMEOUT = 0x51013;
inline constexpr std::int32_t ZOR_ERR_ATT_CCCD_IMPROPERLY_CONFIGURED = 0x51014;
inline constexpr std::int32_t ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS = 0x51015;
inline constexpr std::int32_t ZOR_ERR_ATT_OUT_OF_RANGE = 0x51016;
inline constexpr std::int32_t ZOR_ERR_GATT_ACCESS_DENIED = 0x51017;
inline constexpr std::int32_t ZOR_ERR_GATT_UNCACHED_WHILE_SUBSCRIBED = 0x51018;
inline constexpr std::int32_t ZOR_ERR_GATT_ALREADY_SUBSCRIBED = 0x51019;
inline constexpr std::int32_t ZOR_ERR_GATT_NOT_SUBSCRIBED = 0x5101A;
inline constexpr std::int32_t ZOR_ERR_ATT_UNLIKELY_ERROR = 0x5101B;
inline constexpr std::int32_t ZOR_ERR_REMOTE_TERMINATED = 0x5101C;
inline constexpr std::int32_t ZOR_ERR_INVALID_USER_BUFFER = 0x5101D;
inline constexpr std::int32_t ZOR_ERR_BAD_COMMAND = 0x5101E;
inline constexpr std::int32_t ZOR_ERR_BAD_NETWORK_RESPONSE = 0x5101F;
inline constexpr std::int32_t ZOR_ERR_PRIVILEGE_NOT_HELD = 0x51020;
inline constexpr std::int32_t ZOR_ERR_WATCHER_NOT_RUNNING = 0x51032;
inline constexpr std::int32_t ZOR_ERR_ADVERTISER_NOT_RUNNING = 0x51034;
inline constexpr std::int32_t ZOR_ERR_SMP_COMMAND_NOT_SUPPORTED = 0x51048;
inline constexpr std::int32_t ZOR_ERR_AUTHENTICATION_FAILURE = 0x5104B;
inline constexpr std::int32_t ZOR_ERR_SMP_PAIRING_NOT_SUPPORTED = 0x5104C;
inline constexpr std::int32_t ZOR_ERR_SMP_ENCRYPTION_KEY_SIZE = 0x5104D;
inline constexpr std::int32_t ZOR_ERR_SMP_AUTHENTICATION_REQUIREMENTS = 0x5104F;
inline constexpr std::int32_t ZOR_ERR_SMP_PASSKEY_ENTRY_FAILED = 0x51050;
inline constexpr std::int32_t ZOR_ERR_PIN_OR_KEY_MISSING = 0x51055;
inline constexpr std::int32_t ZOR_ERR_GATT_NOT_WRITABLE = 0x51057;
inline constexpr std::int32_t ZOR_ERR_LE_NOT_SUPPORTED = 0x5105A;
// No device of that address is known, to the radio's list or to the stack.
inline constexpr std::int32_t ZOR_ERR_DEVICE_NOT_FOUND = 0x5105C;
inline constexpr std::int32_t ZOR_ERR_FEATURE_NOT_AVAILABLE = 0x5105F;
inline constexpr std::int32_t ZOR_ERR_ATT_APPLICATION_ERROR = 0x51062;
inline constexpr std::int32_t ZOR_ERR_SMP_REPEATED_ATTEMPTS = 0x51063;
inline constexpr std::int32_t ZOR_ERR_SMP_OOB_NOT_AVAILABLE = 0x51064;
// Like ZOR_ERR_CONNECTION_TIMEOUT, this lies in the 0x51000 block, apart from both
// ZOR_ERR_CONNECTION_REFUSED at 0x5002B and the 0x30000 codes.
inline constexpr std::int32_t ZOR_ERR_CONNECTION_FAILED = 0x51081;
inline constexpr std::int32_t ZOR_ERR_MIC_FAILURE = 0x51084;
inline constexpr std::int32_t ZOR_ERR_ATT_UNKNOWN = 0x51086;
inline constexpr std::int32_t ZOR_ERR_DIRECTED_ADVERTISING_TIMEOUT = 0x510A4;
inline constexpr std::int32_t ZOR_ERR_GATT_NO_WRITE_WITHOUT_RESPONSE = 0x510AA;
inline constexpr std::int32_t ZOR_ERR_UNACCEPTABLE_CONNECTION_INTERVAL = 0x510AD;
inline constexpr std::int32_t ZOR_ERR_GATT_SUBSCRIBE_KIND = 0x510B6;
inline constexpr std::int32_t ZOR_ERR_LE_DISCOVERY_ABORTED = 0x510B8;
inline constexpr std::int32_t ZOR_ERR_LOCAL_HOST_TERMINATED = 0x510BA;
inline constexpr std::int32_t ZOR_ERR_LE_RADIO_NOT_FOUND = 0x510BE;

// The last block, 0x52000, holds the codes prefixed ZOR_ERR_WII_; its values run to 0x52017 with
// holes, for example 0x5200D, 0x5200E and 0x52010.
inline constexpr std::int32_t ZOR_ERR_WII_HID_LIST = 0x52000;
inline constexpr std::int32_t ZOR_ERR_WII_NOT_FOUND = 0x52001;
inline constexpr std::int32_t ZOR_ERR_WII_READ_EVENT = 0x52002;
inline constexpr std::int32_t ZOR_ERR_WII_WRITE_EVENT = 0x52003;
inline constexpr std::int32_t ZOR_ERR_WII_OPEN = 0x52004;
inline constexpr std::int32_t ZOR_ERR_WII_LOCK = 0x52005;
inline constexpr std::int32_t ZOR_ERR_WII_HID_LIBRARY = 0x52006;
inline constexpr std::int32_t ZOR_ERR_WII_HID_FUNCTIONS = 0x52007;
inline constexpr std::int32_t ZOR_ERR_WII_READ = 0x52008;
inline constexpr std::int32_t ZOR_ERR_WII_WRITE = 0x52009;
inline constexpr std::int32_t ZOR_ERR_WII_WRITE_INCOMPLETE = 0x5200A;
inline constexpr std::int32_t ZOR_ERR_WII_EVENT1 = 0x5200B;
inline constexpr std::int32_t ZOR_ERR_WII_EVENT2 = 0x5200C;
inline constexpr std::int32_t ZOR_ERR_WII_IR_SENSITIVITY = 0x5200F;
inline constexpr std::int32_t ZOR_ERR_WII_IR_MODE = 0x52011;
inline constexpr std::int32_t ZOR_ERR_WII_EXTENSION_UNKNOWN = 0x52012;
// This is the highest value defined here, so every code fits in 20 bits, and each nonzero result
// is at least 0x10000.
inline constexpr std::int32_t ZOR_ERR_WII_IR_NEEDS_ACCEL = 0x52017;
