// The translation unit that carries the test targets' precompiled header.
