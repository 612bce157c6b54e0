// SPDX-License-Identifier: Apache-2.0
#include "web/net_args_check.h"

#include "common/sfunc.h"

std::optional<AddressingProblem> check_addressing(const CommandRow& row,
                                                  const std::vector<CommandArg>& args) {
    size_t from = 0;  // where the TNetInfo arguments start: dhcp, ip, netmask, gateway, dns
    if (row.id == CommandId::SetEth0) {
        from = 0;
    } else if (row.id == CommandId::SetWlan) {
        from = 2;
    } else {
        return std::nullopt;
    }
    if (args.size() < from + 5 || args[from].number != 0) return std::nullopt;
    static const AddressingProblem kProblems[] = {
        {QStringLiteral("ip"), QStringLiteral("msg001"),
         QStringLiteral("The IP address is not a legal IPv4 address.")},
        {QStringLiteral("netmask"), QStringLiteral("msg002"),
         QStringLiteral("The netmask is not legal.")},
        {QStringLiteral("gateway"), QStringLiteral("msg003"),
         QStringLiteral("The gateway is not legal.")},
        {QStringLiteral("dns"), QStringLiteral("msg004"),
         QStringLiteral("The DNS address is not legal.")},
    };
    for (size_t i = 0; i < 4; ++i) {
        if (!IsLegalIP(QString::fromStdString(args[from + 1 + i].text))) return kProblems[i];
    }
    return std::nullopt;
}
