/*
 * Turns byte counts into short texts. The int and object entry points both end in
 * getStringForByteCount, which picks unit and precision from the size.
 */
#include "GNFoundation/GNByteFormatter.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNByteFormatter, GNFormatter) { }

GNString* GNByteFormatter::getStringForIntValue(int32_t bytes)
{
    return getStringForByteCount(bytes);
}

GNString* GNByteFormatter::getStringForByteCount(int64_t bytes)
{
    constexpr double kKilo = 1024.0;
    constexpr double kMega = 1048576.0;
    // The unit changes at 2000 rather than 1024: 1999 stays "1999 Byte" and 2000 becomes "1.95
    // KByte". Negative counts also end here, shown in bytes.
    if (bytes < 2000)
        return GNString::createWithFormat("%lli Byte", static_cast<long long>(bytes));
    if (bytes < 10240)
        return GNString::createWithFormat("%0.2f KByte", double(bytes) / kKilo);
    if (bytes < 102400)
        return GNString::createWithFormat("%0.1f KByte", double(bytes) / kKilo);
    // Integer division drops the remainder, so 2047999 gives "1999 KByte".
    if (bytes < 2048000)
        return GNString::createWithFormat("%lli KByte", static_cast<long long>(bytes / 1024));
    if (bytes < 10485760)
        return GNString::createWithFormat("%0.2f MByte", double(bytes) / kMega);
    if (bytes <= 104857599)
        return GNString::createWithFormat("%0.1f MByte", double(bytes) / kMega);
    return GNString::createWithFormat("%lli MByte", static_cast<long long>(bytes / 1048576));
}

int32_t GNByteFormatter::getIntValueForString(GNString*)
{
    return 0;
}

GNString* GNByteFormatter::getStringForObjectValue(GNObject* value)
{
    // The class check must precede the cast below; null and objects of other classes give null.
    if (!value || !value->isKindOfClassWithName("GNNumber"))
        return nullptr;
    return getStringForByteCount(static_cast<GNNumber*>(value)->getLongLongValue());
}
