#pragma once
// A constraint system that forwards to a proving assignment but replaces the
// value of one auxiliary variable: a prover that lies about a single value.

#include <optional>

#include "protocol/src/groth16/constraint_system.hpp"

namespace circuit_tests {

class Tampering final : public protocol::groth16::ConstraintSystem {
public:
    // The variable's value becomes `replacement`, or its honest value plus one.
    Tampering(protocol::groth16::ProvingAssignment& inner, std::size_t aux_index,
              std::optional<protocol::Fr> replacement = std::nullopt)
        : m_inner(inner), m_index(aux_index), m_replacement(replacement)
    {
    }

    protocol::groth16::Variable alloc(const std::optional<protocol::Fr>& value) override
    {
        if (m_inner.aux().size() == m_index) {
            if (m_replacement) return m_inner.alloc(m_replacement);
            if (value) return m_inner.alloc(*value + protocol::Fr::one());
        }
        return m_inner.alloc(value);
    }
    protocol::groth16::Variable alloc_input(const std::optional<protocol::Fr>& value) override
    {
        return m_inner.alloc_input(value);
    }
    void enforce(const protocol::groth16::LinearCombination& a, const protocol::groth16::LinearCombination& b,
                 const protocol::groth16::LinearCombination& c) override
    {
        m_inner.enforce(a, b, c);
    }

private:
    protocol::groth16::ProvingAssignment& m_inner;
    std::size_t m_index;
    std::optional<protocol::Fr> m_replacement;
};

}  // namespace circuit_tests
