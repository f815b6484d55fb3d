#include "GNFoundation/GNByteFormatter.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNByteFormatter, GNFormatter) { }

GNString* GNByteFormatter::getStringForIntValue(int32_t bytes)
{
    constexpr double kKilo = 1024.0;
    constexpr double kMega = 1048576.0;
    if (bytes < 2000)
        return GNString::createWithFormat("%i Byte", bytes);
    if (bytes < 10240)
        return GNString::createWithFormat("%0.2f KByte", bytes / kKilo);
    if (bytes < 102400)
        return GNString::createWithFormat("%0.1f KByte", bytes / kKilo);
    if (bytes < 2048000)
        return GNString::createWithFormat("%i KByte", bytes / 1024);
    if (bytes < 10485760)
        return GNString::createWithFormat("%0.2f MByte", bytes / kMega);
    if (bytes <= 104857599)
        return GNString::createWithFormat("%0.1f MByte", bytes / kMega);
    return GNString::createWithFormat("%i MByte", bytes / 1048576);
}

int32_t GNByteFormatter::getIntValueForString(GNString*)
{
    return 0;
}

GNString* GNByteFormatter::getStringForObjectValue(GNObject* value)
{
    if (!value || !value->isKindOfClassWithName("GNNumber"))
        return nullptr;
    return getStringForIntValue(static_cast<GNNumber*>(value)->getIntValue());
}
