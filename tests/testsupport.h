#pragma once
// Shared fixtures of the tests.
