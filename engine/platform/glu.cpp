/*
 * Builds perspective and look-at matrices with OpenGL ES 1 calls and multiplies them into the
 * current matrix.
 */
#include "engine/platform/glu.h"

#include <GLES/gl.h>

#include <cmath>

void ccGLPerspective(float fovy, float aspect, float zNear, float zFar) {
  // fovy / 360 * pi is half the field of view in radians: fovy 60 and zNear 1 give ymax = tan 30°
  // ≈ 0.577, and aspect 1.5 gives xmax ≈ 0.866.
  float ymax = zNear * std::tan(fovy * static_cast<float>(M_PI) / 360.0f);
  float ymin = -ymax;
  float xmin = ymin * aspect;
  float xmax = ymax * aspect;
  glFrustumf(xmin, xmax, ymin, ymax, zNear, zFar);
}

namespace {
void normalize(float v[3]) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left as it is.
  if (length != 0) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}
void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

void ccGLLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                float upY, float upZ) {
  // f points from the centre to the eye, so the view looks down its negative z axis.
  float f[3] = {eyeX - centerX, eyeY - centerY, eyeZ - centerZ};
  normalize(f);
  const float up[3] = {upX, upY, upZ};
  float s[3], u[3];
  cross(up, f, s);
  cross(f, s, u);
  normalize(s);
  normalize(u);
  // Rows s, u, f in a column-major matrix.
  const GLfloat m[16] = {s[0], u[0], f[0], 0, s[1], u[1], f[1], 0, s[2], u[2], f[2], 0, 0, 0, 0, 1};
  glMultMatrixf(m);
  glTranslatef(-eyeX, -eyeY, -eyeZ);
}
