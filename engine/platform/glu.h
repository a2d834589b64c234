#pragma once
// Matrix helpers for the fixed-function pipeline; both multiply the current GL matrix.

// Perspective: field of view in degrees, aspect (width / height), near and far planes.
void ccGLPerspective(float fovy, float aspect, float zNear, float zFar);

// The standard look-at transform: the eye looks at the centre with the given up direction.
void ccGLLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                float upY, float upZ);
