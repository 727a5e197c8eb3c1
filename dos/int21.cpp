// The DOS function services: an `int 21h` with the registers given. The
// program lives in one segment, which DS and ES hold, so a pointer's value
// is its offset there.
#include "fs/int21.hpp"

namespace {

std::uint16_t Offset(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

void int21(Dos_Registers& regs)
{
    // DX carries a pointer or, for 47h, the drive in DL.
    std::uint16_t dx = regs.ds_dx != nullptr ? Offset(regs.ds_dx) : regs.dl;
    std::uint16_t ax = regs.ax, bx = regs.bx, cx = regs.cx, si = Offset(regs.ds_si);
    bool carry;
    // Every register passed is also taken as changed: DOS and what hooks the
    // interrupt keep them, but nothing here relies on that.
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "=@ccc"(carry)
                 :
                 : "edi", "memory");
    regs.ax = ax;
    regs.carry = carry;
}
