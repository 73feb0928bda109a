CorvantheCompanionDB = { a = nil, 'x\'y', [1e300] = -1.5e-3, { true, false }, --[[ c
 ]] }
