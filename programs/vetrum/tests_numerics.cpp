// The elementary functions of <cmath> in the single, double and extended precision, the complex
// functions of <complex>, the matrix operations of Eigen, and the generators of <random>. Each
// failed check writes its reason and the test goes on.
//
// <cmath> reports a domain error (the square root of -1) and a pole error (the logarithm of 0)
// through the floating-point exception flags; the checked calls below raise them as the
// numerics argument error and the range check.
#include "programs/vetrum/tests_numerics.hpp"

#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include <Eigen/Dense>

#include "library/kernel/errors.hpp"
#include "library/runtime/clock_source.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Numerics {

namespace {

// The numerics argument error: an argument outside a function's domain.
struct Argument_Error : std::domain_error {
    explicit Argument_Error(const std::string& message) : std::domain_error(message) {}
};

bool passed = true;

void Reason(std::string_view text) {
    Output::Put(text);
    passed = false;
}

template <typename Real> struct Precision;
template <> struct Precision<float> {
    static constexpr std::string_view Name = "Float";
    static constexpr float Tolerance = 0x1p-20F;
};
template <> struct Precision<double> {
    static constexpr std::string_view Name = "Long_Float";
    static constexpr double Tolerance = 0x1p-49;
};
template <> struct Precision<long double> {
    static constexpr std::string_view Name = "Long_Long_Float";
    static constexpr long double Tolerance = 0x1p-60L;
};

// A value that is not a number, or infinite, fails the range check.
template <typename Real> Real Valid(Real value) {
    if (!std::isfinite(value))
        throw Range_Error("an invalid floating-point value");
    return value;
}

template <typename Real> void Check(std::string_view name, Real value, Real expected) {
    const Real difference = Valid(value) - Valid(expected);
    const Real magnitude = Valid(std::fabs(expected));
    const Real scale = Valid(std::fmax(magnitude, Real(1)));
    const Real allowed = Valid(scale * Precision<Real>::Tolerance);
    if (std::fabs(Valid(difference)) > allowed)
        Reason(": " + std::string(Precision<Real>::Name) + " " + std::string(name));
}

template <typename Real> Real Checked_Sqrt(Real x) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const Real root = std::sqrt(x);
    if (std::fetestexcept(FE_INVALID) != 0)
        throw Argument_Error("Sqrt: the argument is negative");
    return root;
}

template <typename Real> Real Checked_Log(Real x) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const Real logarithm = std::log(x);
    if (std::fetestexcept(FE_DIVBYZERO | FE_INVALID) != 0)
        throw Range_Error("Log: the argument is not positive");
    return logarithm;
}

// The thirteen checks and the two error checks of one precision. The arguments pass through
// volatiles so that the library computes them, not the compiler.
template <typename Real> void Elementary_Checks() {
    volatile Real two = 2, one = 1, ten = 10, million = 1.0e6, minus_one = -1, zero = 0;
    volatile Real half = 0.5, two_and_half = 2.5, one_and_half = 1.5;
    constexpr Real pi = std::numbers::pi_v<Real>;
    const Real sqrt_2 = static_cast<Real>(1.414213562373095048764L);
    Check<Real>("Sqrt (2.0)", std::sqrt(two), sqrt_2);
    Check<Real>("Sin (Pi / 6.0)", std::sin(pi / Real(6)), Real(0.5));
    Check<Real>("Cos (Pi / 3.0)", std::cos(pi / Real(3)), Real(0.5));
    Check<Real>("Tan (Pi / 4.0)", std::tan(pi / Real(4)), Real(1));
    Check<Real>("Sin (1.0E6)", std::sin(million), static_cast<Real>(-0.3499935021712929521L));
    Check<Real>("Log (10.0)", std::log(ten), static_cast<Real>(2.302585092994045684036L));
    Check<Real>("Exp (1.0)", std::exp(one), static_cast<Real>(2.718281828459045235428L));
    Check<Real>("Exp (-2.5)", std::exp(-two_and_half), static_cast<Real>(0.08208499862389879517L));
    Check<Real>("Arctan (1.0)", std::atan2(one, one), static_cast<Real>(0.7853981633974483096L));
    Check<Real>("Tanh (0.5)", std::tanh(half), static_cast<Real>(0.4621171572600097585L));
    Check<Real>("2.0 ** 0.5", std::pow(two, half), sqrt_2);
    Real cube = 1;
    for (int i = 0; i < 3; ++i)
        cube *= one_and_half;
    Check<Real>("1.5 ** 3", cube, Real(3.375));
    Check<Real>("10.0 ** (-2)", Real(1) / (ten * ten), Real(0.01));

    const std::string name(Precision<Real>::Name);
    try {
        const Real root = Valid(Checked_Sqrt<Real>(minus_one));
        (void)root;
        Reason(": " + name + " Sqrt (-1.0) did not raise Argument_Error");
    } catch (const Argument_Error&) {
    }
    try {
        const Real logarithm = Valid(Checked_Log<Real>(zero));
        (void)logarithm;
        Reason(": " + name + " Log (0.0) did not raise Constraint_Error");
    } catch (const Range_Error&) {
    }
}

void Complex_Checks() {
    using Complex = std::complex<float>;
    constexpr float bound = 0x1p-20F;
    volatile float minus_one = -1;
    const Complex z = std::sqrt(Complex(minus_one, 0));
    if (std::abs(z - Complex(0, 1)) > bound)
        Reason(": complex Sqrt (-1.0)");
    const Complex w = std::exp(Complex(0, std::numbers::pi_v<float>));
    if (std::abs(w - Complex(-1, 0)) > bound)
        Reason(": complex Exp (Pi * i)");
}

using Float_Generator = std::mt19937;

float Draw(Float_Generator& generator) {
    std::uniform_real_distribution<float> uniform(0.0F, 1.0F);
    const float value = Valid(uniform(generator));
    if (value < 0.0F || value > 1.0F)
        throw Range_Error("a random value outside 0.0 .. 1.0");
    return value;
}

// A reset without a seed takes the run time's seed: the clock's reading when the run time has
// a clock source, else the fixed default, the seed of a generator that was never reset.
void Reset(Float_Generator& generator) {
    generator.seed(static_cast<Float_Generator::result_type>(Clock_Source::Random_Seed()));
}

void Random_Checks() {
    Float_Generator g1(496), g2(496);
    bool same = true, below_one = true;
    for (int i = 0; i < 100; ++i) {
        const float a = Draw(g1), b = Draw(g2);
        same = same && a == b;
        below_one = below_one && a < 1.0F;
    }
    if (!same)
        Reason(": Float_Random with the same seed");
    if (!below_one)
        Reason(": Float_Random out of range");

    std::mt19937 d1(664), d2(664);
    std::uniform_int_distribution<int> die(1, 6);
    bool same_dice = true;
    for (int i = 0; i < 100; ++i)
        same_dice = die(d1) == die(d2) && same_dice;
    if (!same_dice)
        Reason(": Discrete_Random with the same seed");

    Reset(g1);
    Float_Generator g3;
    bool default_seed = true;
    for (int i = 0; i < 100; ++i)
        default_seed = Draw(g1) == Draw(g3) && default_seed;
    if (!default_seed)
        Reason(": Reset with no seed and no clock");
}

} // namespace

bool Numerics_Test() {
    Output::Put("Numerics test");
    passed = true;
    Elementary_Checks<float>();
    Elementary_Checks<double>();
    Elementary_Checks<long double>();
    Complex_Checks();
    Random_Checks();
    return passed;
}

bool Numerics_Arrays_Test() {
    Output::Put("Numerics arrays test");
    passed = true;
    constexpr double tolerance = 1.0e-12;
    Eigen::Matrix2d a, b;
    a << 2.0, 1.0, 1.0, 3.0;
    b << 1.0, 2.0, 3.0, 4.0;
    Eigen::Matrix2d product_expected;
    product_expected << 5.0, 8.0, 10.0, 14.0;
    if (((a * b) - product_expected).cwiseAbs().maxCoeff() > tolerance)
        Reason(": matrix product");
    const Eigen::Vector2d x = a.partialPivLu().solve(Eigen::Vector2d(3.0, 5.0));
    if ((x - Eigen::Vector2d(0.8, 1.4)).norm() > tolerance)
        Reason(": Solve");
    Eigen::Matrix2d inverse_expected;
    inverse_expected << 0.6, -0.2, -0.2, 0.4;
    if ((a.inverse() - inverse_expected).cwiseAbs().maxCoeff() > tolerance)
        Reason(": Inverse");
    if (std::fabs(a.determinant() - 5.0) > tolerance)
        Reason(": Determinant");

    Eigen::Matrix2d s;
    s << 2.0, 1.0, 1.0, 2.0;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> system(s);
    // The solver gives the values in increasing order; the test takes them decreasing.
    const Eigen::Vector2d values = system.eigenvalues().reverse();
    if ((values - Eigen::Vector2d(3.0, 1.0)).norm() > tolerance)
        Reason(": Eigenvalues");
    const Eigen::Matrix2d v = system.eigenvectors();
    const Eigen::Matrix2d d = system.eigenvalues().asDiagonal();
    if (((s * v) - (v * d)).cwiseAbs().maxCoeff() > tolerance)
        Reason(": Eigensystem");

    Eigen::Matrix<long double, 2, 2> extended;
    extended << 4.0L, 1.0L, 2.0L, 3.0L;
    if (std::fabs(extended.determinant() - 10.0L) > 0x1p-60L)
        Reason(": Long_Long_Float Determinant");

    using Complex = std::complex<float>;
    Eigen::Matrix<Complex, 2, 2> c;
    c << Complex(0, 1), Complex(0, 0), Complex(0, 0), Complex(2, 0);
    const Eigen::Matrix<Complex, 2, 1> rhs(Complex(1, 0), Complex(4, 0));
    const Eigen::Matrix<Complex, 2, 1> solved = c.partialPivLu().solve(rhs);
    if ((solved - Eigen::Matrix<Complex, 2, 1>(Complex(0, -1), Complex(2, 0))).norm() > 1.0e-5F)
        Reason(": complex Solve");
    const Eigen::Matrix<Complex, 2, 1> left(Complex(1, 1), Complex(2, 0));
    const Eigen::Matrix<Complex, 2, 1> right(Complex(1, -1), Complex(3, 0));
    // The sum of the element products, without conjugating either side.
    const Complex inner = left.cwiseProduct(right).sum();
    if (std::abs(inner - Complex(8, 0)) > 1.0e-5F) {
        Reason(": complex inner product");
        return false;
    }
    return passed;
}

bool Random_Seed_Test() {
    Output::Put("Random seed test");
    passed = true;
    Float_Generator g1, g2;
    Reset(g1);
    for (int i = 0; i < 10; ++i)
        if (Draw(g1) != Draw(g2))
            return passed;
    Reason(": Reset with no seed did not use the clock");
    return false;
}

} // namespace Vorn::Tests::Numerics
