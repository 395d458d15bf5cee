/*
 * Turns a status the Toshiba library returns into one of the framework's result codes. It scans a
 * constant table of inclusive status ranges in order, and a status that no range covers becomes
 * ZOR_ERR_UNEXPECTED.
 */
#include "drivers/toshiba/toshiba_status.h"

#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// One row of the table: every status from first to last, both included, maps to result. A row with
// first greater than last would match nothing.
struct StatusRange {
    std::int32_t first;
    std::int32_t last;
    std::int32_t result;
};

// Several rows share a result, so one framework code stands for scattered statuses; for instance
// -4 and -1994 both give ZOR_ERR_OUT_OF_MEMORY, and -3 and -1003 both give
// ZOR_ERR_TOSHIBA_NO_RESOURCES.
constexpr StatusRange kStatuses[] = {
    {0, 0, ZOR_ERR_SUCCESS},
    {2000, 2000, ZOR_ERR_TOSHIBA_STATUS_2000},
    {-2012, -1995, ZOR_ERR_TOSHIBA_STATUS_2000},
    {kToshibaMissingEntryPoint, kToshibaMissingEntryPoint, ZOR_ERR_API_NOT_LOADED},
    {-3005, -3005, ZOR_ERR_TOSHIBA_STACK_FAILED},
    {-3001, -3001, ZOR_ERR_TOSHIBA_STACK_FAILED},
    {-3004, -3003, ZOR_ERR_TOSHIBA_STACK_BUSY},
    {-3000, -3000, ZOR_ERR_TOSHIBA_STACK_BUSY},
    {-3002, -3002, ZOR_ERR_TOSHIBA_STATUS_3002},
    {-1076, -1076, ZOR_ERR_TOSHIBA_STATUS_3002},
    {-1994, -1994, ZOR_ERR_OUT_OF_MEMORY},
    {-4, -4, ZOR_ERR_OUT_OF_MEMORY},
    {-1106, -1104, ZOR_ERR_TOSHIBA_STATUS_1100},
    {-1100, -1099, ZOR_ERR_TOSHIBA_STATUS_1100},
    {-1086, -1086, ZOR_ERR_TOSHIBA_STATUS_1086},
    {-1038, -1038, ZOR_ERR_TIMEOUT},
    {-1037, -1037, ZOR_ERR_NOT_AUTHENTICATED},
    {-1036, -1036, ZOR_ERR_TOSHIBA_STATUS_1036},
    {-1035, -1035, ZOR_ERR_TOSHIBA_STATUS_1035},
    {-1025, -1025, ZOR_ERR_TOSHIBA_STATUS_1025},
    {-1019, -1019, ZOR_ERR_TOSHIBA_STATUS_1019},
    {-1015, -1015, ZOR_ERR_TOSHIBA_STATUS_1015},
    {-1014, -1014, ZOR_ERR_TOSHIBA_STATUS_1014},
    {-1013, -1013, ZOR_ERR_TOSHIBA_STATUS_1013},
    {-1010, -1010, ZOR_ERR_TOSHIBA_STATUS_1010},
    {-1009, -1009, ZOR_ERR_TOSHIBA_STATUS_1009},
    {-1008, -1008, ZOR_ERR_TOSHIBA_STATUS_1008},
    {-1007, -1007, ZOR_ERR_TOSHIBA_STATUS_1007},
    {-1006, -1006, ZOR_ERR_TOSHIBA_STATUS_1006},
    {-1005, -1005, ZOR_ERR_TOSHIBA_PORT},
    {-1004, -1004, ZOR_ERR_ADDRESS_IN_USE},
    {-1003, -1003, ZOR_ERR_TOSHIBA_NO_RESOURCES},
    {-3, -3, ZOR_ERR_TOSHIBA_NO_RESOURCES},
    {-1002, -1002, ZOR_ERR_TOSHIBA_STATUS_1002},
    {-1001, -1001, ZOR_ERR_TOSHIBA_STATUS_1001},
    {-1000, -1000, ZOR_ERR_TOSHIBA_STATUS_1000},
    {-11, -11, ZOR_ERR_TOSHIBA_THREAD},
    {-10, -10, ZOR_ERR_TOSHIBA_INVALID_HANDLE},
    {-9, -9, ZOR_ERR_INVALID_ARGUMENT},
    {-7, -7, ZOR_ERR_TOSHIBA_NOT_READY},
    {-2, -2, ZOR_ERR_RADIO_NOT_OPENED},
};

}  // namespace

// Linear search where the first matching row wins, so if ranges overlap the earlier row decides.
// Example: -2000 is neither 0 nor 2000 and lies in [-2012, -1995], giving
// ZOR_ERR_TOSHIBA_STATUS_2000; 5 matches no row and gives ZOR_ERR_UNEXPECTED.
std::int32_t ToshibaStatusToResult(std::int32_t status) noexcept {
    for (const StatusRange& range : kStatuses)
        if (status >= range.first && status <= range.last) return range.result;
    return ZOR_ERR_UNEXPECTED;
}

}  // namespace zorBluetooth
