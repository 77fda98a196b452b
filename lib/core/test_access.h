#pragma once

namespace inkshade {

// How tests and benchmarks reach a class's internals: the class befriends `TestAccess<itself>`,
// and the test that needs them specializes it with forwarders to the internals it uses. Nothing
// in the libraries specializes it.
template <typename T>
struct TestAccess;

}  // namespace inkshade
